#include "pviewsw.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>
#include <cstring>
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

QImage PViewSW::copyFrame(const uint8_t* pixels, int width, int height)
{
    // An earlier picture's memory again once its receivers let it go: no fresh pages for every frame.
    const auto reusable = [width, height](const QImage& image) {
        return image.width() == width && image.height() == height && image.isDetached();
    };
    auto slot = std::find_if(spares.begin(), spares.end(), reusable);
    if (slot == spares.end()) {
        slot = spares.begin() + nextSpare;
        nextSpare = (nextSpare + 1) % int(spares.size());
        *slot = QImage(width, height, QImage::Format_RGB32);
    }
    std::memcpy(slot->bits(), pixels, size_t(width) * size_t(height) * 4);
    return *slot;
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
    if (hasFrame && takePermission())
        image = copyFrame(frameBuffer(), width, height); // under the lock: the player writes the next frame here
    unlockFrameBuffer();
    if (!image.isNull())
        emit ImageUpdate(image, QDateTime::currentMSecsSinceEpoch());
}
