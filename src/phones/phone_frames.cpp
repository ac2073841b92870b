/*
 * Carries frames from the stream to the screen and decides when the stream may rest. setImage
 * passes a frame either to the control render or to showPicture, which scales it on another thread
 * and gets it back in pictureScaled. One scale runs at a time: pendingFrame and pendingTurn hold
 * what waits, and scaleInFlight guards the start of the next. turnFor picks the turn for both
 * routes. offlineTick sends cached pictures down the same path, and updateScreenCast pauses the
 * stream of a tile that is out of sight.
 */
#include "phone.h"

#include "controlrender.h"
#include "pimagescache.h"
#include "qyuvopenglwidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>

namespace {

// A frame stamped 10000 is still drawn at 10800 and counts as stale from 10801 on.
constexpr int staleFrameMs = 800;

} // namespace

void Phone::setImage(QImage image, qlonglong msecs)
{
    // Stamped before the early returns, so watchFrames judges whether frames arrive, not whether
    // they were drawn.
    lastFrameTime = QDateTime::currentDateTimeUtc();
    if (!connected)
        setZoomQuality(zoom);
    const StreamPtr s = ctx->stream();
    if (!s)
        return;
    if (QDateTime::currentMSecsSinceEpoch() - msecs > staleFrameMs) {
        // Behind: skip frames for a while instead of queueing them.
        const std::weak_ptr<PhoneCtx> weakCtx = ctx;
        QTimer::singleShot(3000, this, [weakCtx] {
            if (const auto c = weakCtx.lock())
                if (const StreamPtr current = c->stream())
                    current->setAllowRender(true);
        });
        return;
    }
    s->setAllowRender(true);
    // A tile out of sight stops here, before the cost of turning or scaling.
    if (!isInVisibleArea())
        return;
    if (ControlRender* render = currentRender()) {
        int cw = 0;
        const QImage rotated = rotateImage(image, cw);
        // transPoint_in maps pointer positions with this turn, so it must match the picture that
        // is on screen.
        currentRotation = cw;
        render->renderImage(rotated, cw, s->getScreenRotation());
        return;
    }
    // The zoom bands ask for 1024 at most, so a frame with a longer side was not made for the wall
    // and stays off the tile.
    if (!isInControl() && !windowMinimized_ && !controlSwitchPending && image.width() <= 1024 && image.height() <= 1024)
        showPicture(image, turnFor(image.size()));
}

// The turn is decided here; the frame is turned and scaled off the GUI thread.
void Phone::showPicture(const QImage& frame, int clockwise)
{
    currentRotation = clockwise;
    pendingFrame = frame;
    pendingTurn = clockwise;
    if (!scaleInFlight)
        scaleNextFrame();
}

// One scale in flight per tile; a frame that comes meanwhile waits, and a newer one replaces it.
void Phone::scaleNextFrame()
{
    if (pendingFrame.isNull())
        return;
    // The turn comes before the fit: a 576x1024 frame turned by 90 must be fitted as 1024x576.
    const QSize turned = pendingTurn % 180 == 0 ? pendingFrame.size() : pendingFrame.size().transposed();
    const qreal ratio = wallView ? wallView->devicePixelRatioF() : 1.0;
    // Scaled in device pixels to stay sharp: a 100x178 viewport at ratio 1.5 gives a 150x267
    // target.
    const QSize target = QYUVOpenGLWidget::viewportFor(turned, picture.area().size()).size() * ratio;
    if (target.isEmpty())
        return;
    // The cache key stands for the pixel data, so equal key, turn and size mean an equal result. A
    // hidden picture is still processed, because pictureScaled is what shows it again.
    const ShownPicture source{pendingFrame.cacheKey(), pendingTurn, target};
    if (source == shown && !picture.isHidden()) {
        pendingFrame = QImage(); // the same picture again (a waiting tile's screenshot): already on the tile
        return;
    }
    scaleInFlight = true;
    const QImage frame = std::exchange(pendingFrame, QImage());
    // The worker holds this shared cell instead of the tile. It is read back on the application's
    // thread, where null means there is no tile to deliver to.
    const std::shared_ptr<Phone*> self = selfForPictures;
    TilePicture::startScaling([self, frame, source, turned, ratio] {
        QImage scaled = TilePicture::scaled(frame, source.turn, source.size);
        // With the ratio set, a 150x267 image at 1.5 is painted at its logical size of 100x178.
        scaled.setDevicePixelRatio(ratio);
        if (QCoreApplication* app = QCoreApplication::instance()) // gone at exit: nobody to show it to
            QMetaObject::invokeMethod(app, [self, scaled, turned, source] {
                if (Phone* tile = *self)
                    tile->pictureScaled(scaled, turned, source);
            }, Qt::QueuedConnection);
    });
}

void Phone::pictureScaled(const QImage& scaled, const QSize& frameSize, const ShownPicture& source)
{
    // Cleared before the size check, and the next frame is started even when this result is
    // dropped; otherwise one outdated result would stop all later pictures.
    scaleInFlight = false;
    // Off the wall, or made for an older picture area: not drawn.
    const QSize wanted = QYUVOpenGLWidget::viewportFor(frameSize, picture.area().size()).size() * scaled.devicePixelRatio();
    if (scene() && scaled.size() == wanted) {
        picture.setFrameSize(frameSize);
        picture.setImage(scaled);
        picture.show();
        shown = source;
        // drawStatePicture clears this when it paints, so each new picture is counted once however
        // often it is repainted.
        pictureIsNew = true;
        update(picture.area());
    }
    scaleNextFrame();
}

ControlRender* Phone::currentRender() const
{
    // A secondary render wins over the main one; null means the tile draws the frame itself.
    if (secondaryRender)
        return secondaryRender;
    return ctx->state.inControl ? mainRender : nullptr;
}

QImage Phone::rotateImage(QImage image, int& clockwise)
{
    const int cw = turnFor(image.size());
    clockwise = cw;
    if (cw == 0)
        return image;
    return image.transformed(QTransform().rotate(cw), Qt::FastTransformation);
}

int Phone::turnInControl(const QSize& sent) const
{
    // A portrait frame from a phone whose screen rotation is odd gets another 270 degrees:
    // clockwise_ 0 becomes 270, and 90 becomes 0.
    if (const StreamPtr s = ctx->stream())
        if (s->getScreenRotation() % 2 != 0 && sent.width() < sent.height())
            return (clockwise_ + 270) % 360;
    return clockwise_;
}

int Phone::turnFor(const QSize& sent)
{
    int cw = turnInControl(sent);
    // On the wall the frame is turned to match the shape of the picture. A portrait frame with
    // turn 0 on a wide picture gets -90. Results may be negative or reach 360, so whoever compares
    // them must normalise first, as transPoint_in does.
    if (!trans2 && !isInControl()) {
        const bool widgetWide = picture.width() > picture.height();
        const bool imageWide = sent.width() > sent.height();
        const bool rotatedWide = (cw % 180 == 0) ? imageWide : !imageWide;
        if (widgetWide != rotatedWide)
            cw = widgetWide ? cw - 90 : cw + 90;
    }
    return cw;
}

bool Phone::isInVisibleArea()
{
    if (!wallView)
        return false;
    // Tested before the scene position, so a phone in control counts as visible even when its tile
    // is scrolled away.
    if (isInControl())
        return true;
    if (!isVisible())
        return false;
    const QRectF viewArea = wallView->mapToScene(wallView->viewport()->rect()).boundingRect();
    return viewArea.intersects(sceneBoundingRect());
}

void Phone::updateScreenCast()
{
    QMutexLocker lock(&tileMutex);
    const bool hidden = windowMinimized_ || !isInVisibleArea();
    const bool paused = hidden && !isInControl();
    // The stream is told on a change only; castPaused is the last state decided, which
    // startCloudPhone resets for a new stream.
    if (paused == castPaused)
        return;
    castPaused = paused;
    if (const StreamPtr s = ctx->stream()) {
        s->screenCast(paused ? 0 : 1);
        s->setDiDisplayInput(displayInput);
    }
}

void Phone::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == offlineTimerId)
        offlineTick();
}

void Phone::offlineTick()
{
    // Zero or more means a cached picture is wanted; onConnected sets -1 to end the search. A hit
    // leaves it at 0, so the lookup goes on until then.
    if (placeholderState >= 0) {
        // Out of sight the picture would not be drawn: whether there is one is enough, so none is decoded.
        QImage cached;
        PImagesCache* cache = PImagesCache::instance();
        if (isInVisibleArea() ? cache->getImage(id_, cached) : cache->hasImage(id_)) {
            placeholderState = 0;
            // Stamped with the current time so that setImage does not take the cached picture for
            // a stale frame.
            setImage(cached.convertToFormat(QImage::Format_RGB32), QDateTime::currentMSecsSinceEpoch());
            qDebug() << id_ << "m_getOfflineImgSta = 0" << QStringLiteral("补偿图片");
        } else {
            placeholderState = qMin(placeholderState + 1, 20);
        }
    }
    // The timer ticks every 250 ms; the rest runs on even counts, so every 500 ms.
    if (offlineTicks++ % 2 != 0)
        return;
    const StreamPtr s = ctx->stream();
    if (s && !s->started())
        return;
    if (!lastFrameTime.isValid() && isVisible())
        setZoomQuality(zoom);
    const bool visible = isInVisibleArea();
    if (visible == lastVisible)
        return;
    lastVisible = visible;
    if (visible)
        emit refreshScreenReq();
    // Needed in both directions: it runs updateScreenCast, which resumes a tile that came into
    // view and pauses one that left it.
    setZoomQuality(zoom);
}

void Phone::watchFrames()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!ctx->state.streamLost && !lastVisible)
        lastFrameTime = now; // out of sight gets no frames: nothing to judge
    if (!lastFrameTime.isValid() || lastFrameTime.secsTo(now) <= 40)
        return;
    // After more than 40 seconds without a frame. Hiding the picture of a lost stream is what lets
    // currentStatePicture choose StreamLost.
    if (!ctx->state.streamLost && picture.isHidden())
        picture.show();
    else if (ctx->state.streamLost && !picture.isHidden())
        picture.hide();
    update();
}
