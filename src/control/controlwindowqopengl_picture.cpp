#include "controlwindowqopengl.h"

#include "phone.h"

#include <QMutexLocker>
#include <QTimerEvent>

namespace {

constexpr int multiFramesPerPeriod = 21;

// A square and the invalid size before the first picture count as portrait.
bool isLandscape(const QSize& size)
{
    return size.width() > size.height();
}

// The size a picture had as its phone sent it, before it was turned by `clockwise`.
QSize sentSize(const QSize& turned, int clockwise)
{
    return clockwise % 180 == 0 ? turned : turned.transposed();
}

} // namespace

void ControlWindowQOpenGL::renderImageSlot(QImage img, int clockwise, int ScreenRotation)
{
    QMutexLocker frame(&frameLock);
    if (!isVisible())
        return;
    {
        QMutexLocker count(&countLock);
        if (multi && frameCount >= multiFramesPerPeriod)
            return;
    }
    if (!turnedAsTheTileTurnsNow(img.size(), clockwise))
        return;
    this->clockwise = clockwise;
    if (img.width() == 0 || img.height() == 0)
        return;
    applyOrientation(img.size(), ScreenRotation);
    setFrameSize(img.size());
    updateImage(&img);
    {
        QMutexLocker count(&countLock);
        ++frameCount;
    }
    update();
}

// A picture turned before the tile took its latest turn (one still on its way when the user turned the picture,
// or one from before a turn back) is not shown: its orientation would turn the window back to the one the
// user just left, and close the input strip.
bool ControlWindowQOpenGL::turnedAsTheTileTurnsNow(const QSize& picture, int clockwise) const
{
    return !phone || phone->turnInControl(sentSize(picture, clockwise)) == clockwise;
}

void ControlWindowQOpenGL::applyOrientation(const QSize& size, int rotation)
{
    if (rotation != screenRotation) {
        storeOrientation(size, rotation);
    } else if (newPhone || isLandscape(size) != isLandscape(pictureSize)) {
        newPhone = false;
        storeOrientation(size, rotation);
    }
}

void ControlWindowQOpenGL::storeOrientation(const QSize& size, int rotation)
{
    pictureSize = size;
    screenRotation = rotation;
    emit sizeHorizenChanged(size.height() < size.width());
}

void ControlWindowQOpenGL::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != frameTimer) {
        QYUVOpenGLWidget::timerEvent(event);
        return;
    }
    int shown = 0;
    {
        QMutexLocker count(&countLock);
        std::swap(shown, frameCount);
    }
    emit fpsUpdate(shown);
}

void ControlWindowQOpenGL::stopFrameTimer()
{
    if (frameTimer != 0)
        killTimer(frameTimer);
    frameTimer = 0;
    QMutexLocker count(&countLock);
    frameCount = 0;
}
