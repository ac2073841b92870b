#include "pviewsw.h"

#include <QDateTime>
#include <QDebug>

#include <exception>

PViewSW::PViewSW()
{
    resizeDestination(720, 1280);
}

void PViewSW::resizeDestination(int width, int height)
{
    setDstFormat(-1, width, height, 0); // takes the buffer lock
}

void PViewSW::setAllowRender(bool allow)
{
    QMutexLocker lock(&flagLock);
    allowRender = allow;
}

void PViewSW::setControl(bool controlled)
{
    QMutexLocker lock(&flagLock);
    control = controlled;
}

bool PViewSW::getAllowRender()
{
    QMutexLocker lock(&flagLock);
    return control || allowRender;
}

// One frame per permission; under control every frame passes and the permission stays spent.
bool PViewSW::takePermission()
{
    QMutexLocker lock(&flagLock);
    if (!control && !allowRender)
        return false;
    allowRender = false;
    return true;
}

void PViewSW::onFrame()
{
    QMutexLocker lock(&frameLock);
    // Nothing may escape into the player's thread.
    try {
        emitFrame();
    } catch (const std::exception& e) {
        qWarning() << "frame dropped:" << e.what();
    } catch (...) {
        qWarning() << "frame dropped";
    }
}

void PViewSW::emitFrame()
{
    lockFrameBuffer();
    const int width = frameWidth(); // the buffer's own size: a concurrent resize waits for the lock
    const int height = frameHeight();
    const bool hasFrame = videoWidth() > 0 && videoHeight() > 0 && frameBuffer() && width > 0 && height > 0;
    QImage image;
    if (hasFrame && takePermission()) {
        // One copy under the buffer lock, no pixel conversion: the player writes the next frame into
        // this buffer as soon as it is unlocked.
        image = QImage(frameBuffer(), width, height, width * 4, QImage::Format_RGB32).copy();
    }
    unlockFrameBuffer();
    if (!image.isNull())
        emit ImageUpdate(image, QDateTime::currentMSecsSinceEpoch());
}
