#include "phone.h"

#include "controlrender.h"
#include "cphonefactory.h"
#include "privatekeys.h"
#include "globals.h"
#include "pimagescache.h"
#include "qyuvopenglwidget.h"
#include "resources.h"
#include "sharedmessagepool.h"
#include "theme.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QThreadPool>
#include <QTimer>

using CloudPhoneBaseSpace::CloudPhoneBase;

namespace {

constexpr int staleFrameMs = 800;

// The stream quality a tile asks for at a zoom of the wall.
QString qualityForZoom(int zoom)
{
    struct Band {
        int upTo;
        const char* command;
    };
    static constexpr Band bands[] = {{89, "set:maxSize=256,bit-rate=256,fps=4"},
                                     {149, "set:maxSize=512,bit-rate=1024,fps=4"},
                                     {179, "set:maxSize=512,bit-rate=1024,fps=5"},
                                     {269, "set:maxSize=512,bit-rate=1024,fps=6"},
                                     {299, "set:maxSize=1024,bit-rate=4096,fps=6"},
                                     {349, "set:maxSize=1024,bit-rate=4096,fps=8"}};
    if (zoom < 0)
        return QString();
    for (const Band& band : bands)
        if (zoom <= band.upTo)
            return QLatin1String(band.command);
    return QString();
}

// "set:maxSize=%1,bit-rate=%2,fps=%3" -> the three numbers; false when a part is missing or not a number.
bool parseQuality(const QString& cmd, int values[3])
{
    const QStringList parts = cmd.split(QLatin1Char(','));
    if (parts.size() < 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = parts[i].section(QLatin1Char('='), 1).toInt(&ok, 10);
        if (!ok)
            return false;
    }
    return true;
}

// Streams are shared with message tasks; the last holder hands the object back to its own thread to die.
StreamPtr shareStream(CloudPhoneBase* stream)
{
    return StreamPtr(stream, [](CloudPhoneBase* s) { s->deleteLater(); });
}

} // namespace

Phone::Phone(int order, const QString& id, const QString& name, const QString& group, int indexID, const QRectF& r,
             QGraphicsItem* parent)
    : QGraphicsItem(parent), id_(id), order_(order), indexID_(indexID), group_(group), frameWatchdog(new QTimer(this))
{
    initResources();
    connect(frameWatchdog, &QTimer::timeout, this, &Phone::watchFrames);
    frameWatchdog->start(1000);
    ctx->name = name;
    ctx->rect = r;
    setFlag(QGraphicsItem::ItemIsSelectable);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption); // a new frame repaints the picture area only
    setAcceptHoverEvents(true);
    buildStatePictures();
}

std::shared_ptr<Phone> Phone::create(int order, const QString& id, const QString& name, const QString& group,
                                     int indexID, const QRectF& rect)
{
    return std::shared_ptr<Phone>(new Phone(order, id, name, group, indexID, rect), [](Phone* tile) {
        if (QThread::currentThread() == tile->thread())
            delete tile;
        else
            tile->deleteLater();
    });
}

Phone::~Phone()
{
    Q_ASSERT(QThread::currentThread() == thread());
    *selfForPictures = nullptr;
    releaseStream();
}

// ---- stream control -------------------------------------------------------------------------------------

void Phone::attachStream(const QString& connection)
{
    const QPointer<CloudPhoneBase> made = CPhoneFactory::instance()->create(connection, nullptr);
    if (!made)
        return;
    made->setToken(connection);
    connect(made, &CloudPhoneBase::ImageUpdate, this, &Phone::setImage, Qt::QueuedConnection);
    connect(made, &CloudPhoneBase::disconnected, this, &Phone::onDisconnected, Qt::QueuedConnection);
    connect(made, &CloudPhoneBase::connected, this, &Phone::onConnected, Qt::QueuedConnection);
    connect(made, &CloudPhoneBase::playInfo, this, &Phone::onPlayInfo, Qt::QueuedConnection);
    connect(made, &CloudPhoneBase::copyFromRemote, this, &Phone::onCopyFromRemote, Qt::QueuedConnection);
    ctx->setStream(shareStream(made));
}

// Stops the current stream; it is freed as soon as no message task holds it any more.
void Phone::releaseStream()
{
    if (const StreamPtr current = ctx->stream()) {
        current->stop();
        ctx->setStream(nullptr);
    }
}

void Phone::signalStopped()
{
    if (stoppedSignalled)
        return;
    stoppedSignalled = true;
    emit stopedCloudPhoneSig();
}

void Phone::creatCloudPhone(QString Token)
{
    ctx->isCloud = true;
    releaseStream(); // a second start must not leave the first stream running unseen
    attachStream(Token);
    if (!ctx->stream())
        return;
    connectionString = Token;
    startCloudPhone();
    setIsOffline(false);
}

bool Phone::startCloudPhone()
{
    connected = false;
    clockwise_ = 0;
    if (const StreamPtr s = ctx->stream()) {
        s->start();
        s->setDiDisplayInput(displayInput);
    }
    castPaused = false;
    setZoomQuality(zoom);
    return true;
}

void Phone::stopCloudPhone()
{
    releaseStream();
    signalStopped();
}

void Phone::restartSw()
{
    qDebug() << "restartSw count=" << id_;
    connected = false;
    setEnabled(false);
    if (connectionString.isEmpty())
        return;
    releaseStream();
    signalStopped();
    ctx->isCloud = true;
    attachStream(connectionString);
    startCloudPhone();
    setIsOffline(false);
    setEnabled(true);
    QTimer::singleShot(3000, this, [this] {
        if (connected) {
            setZoomQuality(zoom);
        } else if (placeholderState >= 0) {
            PImagesCache::instance()->add(id_);
            placeholderState = 0;
            qDebug() << id_ << "m_getOfflineImgSta = 0" << QStringLiteral("开启补偿");
        }
    });
}

void Phone::closeControl()
{
    if (secondaryRender)
        secondaryRender->closeControlSig();
    else if (ctx->state.inControl && mainRender)
        mainRender->closeControlSig();
}

void Phone::onManualDisconnect()
{
    picture.hide();
    update();
}

void Phone::onConnected()
{
    connected = true;
    ctx->state.streamLost = false;
    setIsOffline(false);
    update();
    PImagesCache::instance()->remove(id_);
    placeholderState = -1;
    qDebug() << id_ << "m_getOfflineImgSta = -1" << QStringLiteral("连接成功");
}

void Phone::onDisconnected(int errocode)
{
    Q_UNUSED(errocode)
    ctx->state.streamLost = true;
    update();
    connected = false;
    emit disconnectSwSig(2);
    placeholderState = 20;
    qDebug() << id_ << "m_getOfflineImgSta = 20" << QStringLiteral("已断线");
}

void Phone::onPlayInfo(QString info)
{
    if (secondaryRender)
        secondaryRender->onPlayInfo(info);
    else if (ctx->state.inControl && mainRender)
        mainRender->onPlayInfo(info);
}

void Phone::onCopyFromRemote(QString str)
{
    const StreamPtr s = ctx->stream();
    if (!isInControl() || !s)
        return;
    if (s->getPhoneType() == CloudPhoneBaseSpace::PhoneTypeSW) {
        const QJsonObject message = QJsonDocument::fromJson(str.toUtf8()).object();
        const QString content = message.value(QLatin1String("content")).toString();
        if (message.value(QLatin1String("opType")).toString() == QLatin1String("clipboardChanged") && !content.isEmpty())
            QGuiApplication::clipboard()->setText(content, QClipboard::Clipboard);
    } else if (s->getPhoneType() == CloudPhoneBaseSpace::PhoneTypeOther && !str.isEmpty()) {
        QGuiApplication::clipboard()->setText(str, QClipboard::Clipboard);
    }
}

void Phone::setIsOffline(bool isOffline)
{
    if (!isOffline && offlineTimerId == 0)
        offlineTimerId = startTimer(250, Qt::CoarseTimer);
    if (isOffline && !ctx->ready())
        return;
    if (isOffline) {
        if (ctx->state.inControl && mainRender)
            mainRender->showGreyFrame();
        if (offlineTimerId != 0) {
            killTimer(offlineTimerId);
            offlineTimerId = 0;
        }
    }
    ctx->state.offline = isOffline;
    if (!isOffline)
        ctx->onlineSince = PhoneCtx::tickMs();
    emit IsOfflineChanged(isOffline);
    qDebug() << "emit Phone::IsOfflineChanged" << id_ << isOffline;
}

void Phone::setOnOff(bool onOff)
{
    ctx->state.onOff = onOff;
    emit updateSortReq();
}

void Phone::setDevOffline(bool devOffline)
{
    ctx->state.devOffline = devOffline;
    emit updateSortReq();
}

void Phone::setStatus(int status)
{
    status_ = status;
    update();
}

void Phone::setWindowMinimized(bool minimized)
{
    windowMinimized_ = minimized;
    updateScreenCast();
}

void Phone::setDisplayInput(bool k)
{
    if (k == displayInput)
        return;
    displayInput = k;
    if (const StreamPtr s = ctx->stream())
        s->setDiDisplayInput(k);
}

// ---- frames ---------------------------------------------------------------------------------------------

void Phone::setImage(QImage image, qlonglong msecs)
{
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
    if (!isInVisibleArea())
        return;
    if (ControlRender* render = currentRender()) {
        int cw = 0;
        const QImage rotated = rotateImage(image, cw);
        currentRotation = cw;
        render->renderImage(rotated, cw, s->getScreenRotation());
        return;
    }
    if (!isInControl() && !windowMinimized_ && !controlSwitchPending && image.width() <= 1024 && image.height() <= 1024)
        showPicture(image, turnFor(image));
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
    const QSize turned = pendingTurn % 180 == 0 ? pendingFrame.size() : pendingFrame.size().transposed();
    const qreal ratio = wallView ? wallView->devicePixelRatioF() : 1.0;
    const QSize target = QYUVOpenGLWidget::viewportFor(turned, picture.area().size()).size() * ratio;
    if (target.isEmpty())
        return;
    scaleInFlight = true;
    const QImage frame = std::exchange(pendingFrame, QImage());
    const int turn = pendingTurn;
    const std::shared_ptr<Phone*> self = selfForPictures;
    TilePicture::startScaling([self, frame, turn, turned, target, ratio] {
        QImage scaled = TilePicture::scaled(frame, turn, target);
        scaled.setDevicePixelRatio(ratio);
        if (QCoreApplication* app = QCoreApplication::instance()) // gone at exit: nobody to show it to
            QMetaObject::invokeMethod(app, [self, scaled, turned] {
                if (Phone* tile = *self)
                    tile->pictureScaled(scaled, turned);
            }, Qt::QueuedConnection);
    });
}

void Phone::pictureScaled(const QImage& scaled, const QSize& frameSize)
{
    scaleInFlight = false;
    // Off the wall, or made for an older picture area: not drawn.
    const QSize wanted = QYUVOpenGLWidget::viewportFor(frameSize, picture.area().size()).size() * scaled.devicePixelRatio();
    if (scene() && scaled.size() == wanted) {
        picture.setFrameSize(frameSize);
        picture.setImage(scaled);
        picture.show();
        pictureIsNew = true;
        update(picture.area());
    }
    scaleNextFrame();
}

ControlRender* Phone::currentRender() const
{
    if (secondaryRender)
        return secondaryRender;
    return ctx->state.inControl ? mainRender : nullptr;
}

QImage Phone::rotateImage(QImage image, int& clockwise)
{
    const int cw = turnFor(image);
    clockwise = cw;
    if (cw == 0)
        return image;
    return image.transformed(QTransform().rotate(cw), Qt::FastTransformation);
}

int Phone::turnFor(const QImage& image)
{
    int cw = clockwise_;
    if (const StreamPtr s = ctx->stream())
        if (s->getScreenRotation() % 2 != 0 && image.width() < image.height())
            cw = (cw + 270) % 360;
    if (!trans2 && !isInControl()) {
        const bool widgetWide = picture.width() > picture.height();
        const bool imageWide = image.width() > image.height();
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
    if (placeholderState >= 0) {
        QImage cached;
        if (PImagesCache::instance()->getImage(id_, cached)) {
            placeholderState = 0;
            setImage(cached.convertToFormat(QImage::Format_RGB32), QDateTime::currentMSecsSinceEpoch());
            qDebug() << id_ << "m_getOfflineImgSta = 0" << QStringLiteral("补偿图片");
        } else {
            placeholderState = qMin(placeholderState + 1, 20);
        }
    }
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
    setZoomQuality(zoom);
}

void Phone::watchFrames()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!ctx->state.streamLost && !lastVisible)
        lastFrameTime = now; // out of sight gets no frames: nothing to judge
    if (!lastFrameTime.isValid() || lastFrameTime.secsTo(now) <= 40)
        return;
    if (!ctx->state.streamLost && picture.isHidden())
        picture.show();
    else if (ctx->state.streamLost && !picture.isHidden())
        picture.hide();
    update();
}

// ---- quality --------------------------------------------------------------------------------------------

void Phone::setZoomQuality(int newZoom)
{
    if (isInControl())
        return;
    zoom = newZoom;
    updateScreenCast();
    const QString command = qualityForZoom(zoom);
    if (!command.isEmpty())
        msg_updateMaxSize1(command);
}

void Phone::msg_updateMaxSize(QString cmd)
{
    if (const StreamPtr s = ctx->stream())
        s->setControl(secondaryRender ? true : bool(ctx->state.inControl));
    if (applyNextQuality) {
        applyNextQuality = false;
        msg_updateMaxSize1(cmd);
    } else if (isInControl()) {
        msg_updateMaxSize1(cmd);
    }
}

void Phone::msg_updateMaxSize1(QString cmd)
{
    int values[3];
    if (!parseQuality(cmd, values))
        return;
    maxSize = values[0];
    const int fps = secondaryRender ? qMin(values[2], 18) : values[2];
    const QSize size(maxSize * 9 / 16, maxSize);
    PImagesCache::instance()->setImageSize(size.width(), size.height());
    const int bitRate = qMin(values[1], 8192);
    if (!ctx->ready() && !ctx->isCloud)
        return;
    const int videoQuality = bitRate == 2560 ? 2 : 0;
    postMessage([size, bitRate, fps, videoQuality](CloudPhoneBase& stream) {
        stream.resize(size);
        stream.setVideoLevel(-1, 0, size.width(), size.height(), videoQuality, bitRate, fps);
    });
}

// ---- control hand-off and selection ---------------------------------------------------------------------

void Phone::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    Q_UNUSED(event)
    handToControl();
}

void Phone::handToControl()
{
    if (status_ & (0x10 | 0x20))
        return;
    if (!ctx->ready()) {
        qDebug() << "Phone::offline" << id_ << true;
        return;
    }
    if (ctx->state.streamLost) {
        emit reportReconnectSig();
        restartSw();
    }
    if (secondaryRender) {
        secondaryRender->raiseWindow();
        return;
    }
    if (mainRender && mainRender->hasControlPhone()) {
        if (mainRender->controlPhoneId() != id_) {
            mainRender->releaseControlPhone();
        } else if (isInControl()) {
            mainRender->raiseWindow();
            return;
        }
    }
    if (!ctx->stream() || !mainRender)
        return;
    ctx->state.inControl = true;
    mainRender->setControlPhone(shared_from_this());
    emit InControlChanged(true);
    updateScreenCast();
    update();
}

void Phone::setSecondaryControlRender(ControlRender* render)
{
    secondaryRender = render;
    if (!render) {
        applyNextQuality = true;
        emit InControlChanged(false);
        updateScreenCast();
        return;
    }
    if (!ctx->stream())
        return;
    if (ctx->state.streamLost)
        restartSw();
    render->setControlPhone(shared_from_this());
    emit InControlChanged(true);
    updateScreenCast();
}

void Phone::setInControl(bool inControl)
{
    controlSwitchPending = true;
    ctx->state.inControl = inControl;
    if (!inControl)
        setZoomQuality(zoom);
    update();
    emit InControlChanged(inControl);
    if (!ctx->stream()) {
        controlSwitchPending = false; // nothing to settle: the tile must draw again
        return;
    }
    // Let the switch settle before pictures are drawn on the tile again.
    QTimer::singleShot(100, this, [this] {
        controlSwitchPending = false;
        emit refreshScreenReq();
    });
}

void Phone::pSetSelected(bool selected)
{
    if (isInControl() && !selected) {
        if (ctx->state.inControl)
            emit selectedChanged(true);
        return;
    }
    if (selected && ctx->ready() && ctx->state.onOff)
        setVisible(true);
    cachedSelected = selected;
    setFlag(QGraphicsItem::ItemIsSelectable);
    setSelected(selected);
    update();
    emit beSettedSelected();
}

void Phone::pSetName(QString name)
{
    ctx->name = name;
    buildStatePictures();
    update();
}

void Phone::pSetOrder(QString order)
{
    order_ = order.toInt(nullptr, 10);
    buildStatePictures();
    update();
}

// ---- input ----------------------------------------------------------------------------------------------

bool Phone::cloudTile() const
{
    return ctx->isCloud && ctx->stream();
}

// A task on the shared pool that reaches the stream through the shared context: it never touches the tile,
// and the stream it uses stays alive until it is done.
void Phone::postMessage(std::function<void(CloudPhoneBase&)> send)
{
    const std::shared_ptr<PhoneCtx> shared = ctx;
    sharedMessagePool()->start([shared, send = std::move(send)] {
        if (!shared->isCloud)
            return;
        if (const StreamPtr s = shared->stream())
            send(*s);
    });
}

void Phone::sendTouch(int action, int x, int y)
{
    if (const StreamPtr s = ctx->stream()) {
        int xs[] = {x};
        int ys[] = {y};
        float force[] = {0.0f};
        s->OnTouchEvent(action, 1, xs, ys, force);
    }
}

void Phone::cloudTouch(float x, float y, int sdlEventType)
{
    const StreamPtr s = cloudTile() ? ctx->stream() : nullptr;
    if (!s)
        return;
    const QSize size = s->size();
    const int X = int(size.width() * x);
    const int Y = int(size.height() * y);
    switch (sdlEventType) {
    case 1025:
        sendTouch(0, X, Y);
        mouseDown = true;
        break;
    case 1026:
        sendTouch(1, -1, -1);
        mouseDown = false;
        break;
    case 1027:
        sendTouch(1, X, Y);
        mouseDown = false;
        break;
    default:
        break;
    }
}

void Phone::cloudTouchMove(float x, float y, float dx, float dy)
{
    const bool cloud = cloudTile();
    if ((cloud && !mouseDown) || (!cloud && !ctx->ready()))
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - lastMoveMs < 28)
        return;
    lastMoveMs = now;
    if (dx > 1 || dy > 1 || !cloud)
        return;
    const QSize size = ctx->stream()->size();
    sendTouch(2, int(size.width() * x), int(size.height() * y));
}

void Phone::cloudKeyEvent(int action, int keyCode)
{
    if (cloudTile())
        ctx->stream()->sendKeyEvent(action, keyCode);
}

void Phone::control_char(const char* text)
{
    if (!ctx->ready() && !ctx->isCloud)
        return;
    const QByteArray bytes(text);
    postMessage([bytes](CloudPhoneBase& s) { s.sendInputString(bytes.constData(), bytes.size()); });
}

void Phone::control_pos(float longitude, float latitude)
{
    if (!ctx->ready() && !ctx->isCloud)
        return;
    postMessage([longitude, latitude](CloudPhoneBase& s) {
        s.sendInputLocation(longitude, latitude, 0, 0, 0, 0, 0, 0, nullptr);
    });
}

bool Phone::msg_paste(QString text)
{
    if (!ctx->ready() && !ctx->isCloud)
        return false;
    QByteArray bytes = text.toUtf8();
    bytes.append('\0'); // the phone's paste expects the terminating zero
    postMessage([bytes](CloudPhoneBase& s) { s.sendInputString(bytes.constData(), bytes.size()); });
    return true;
}

void Phone::msg_heart()
{
    if (ctx->isCloud)
        postMessage([](CloudPhoneBase& s) { s.sendKeyEvent(2, 0); });
}

void Phone::msg_Home()
{
    cloudKeyEvent(3, PrivateKey::Home);
}

void Phone::msg_Return()
{
    cloudKeyEvent(3, PrivateKey::Back);
}

void Phone::msg_Task()
{
    if (!cloudTile() && !ctx->ready())
        qDebug() << "msg_Task return" << id_ << QStringLiteral("离线");
    cloudKeyEvent(3, PrivateKey::Recent);
}

void Phone::msg_Shake()
{
    if (cloudTile())
        ctx->stream()->onShake();
    else if (!ctx->ready())
        qDebug() << "msg_Shake return" << id_ << QStringLiteral("离线");
}

bool Phone::transPoint(QPoint p, QPointF& pf)
{
    const QRect viewport = picture.viewportRect();
    if (viewport.width() <= 0 || viewport.height() <= 0 || !viewport.contains(p))
        return false; // no picture area yet: nothing to map onto
    transPoint_in(p, pf);
    return true;
}

void Phone::transPoint_in(QPoint p, QPointF& pf)
{
    const QRect r = picture.viewportRect();
    const double x = p.x() - r.left();
    const double y = p.y() - r.top();
    const double w = qMax(1, r.width());
    const double h = qMax(1, r.height());
    switch (((currentRotation % 360) + 360) % 360) {
    case 90:
        pf = QPointF(y / h, (w - x) / w);
        break;
    case 180:
        pf = QPointF((w - x) / w, (h - y) / h);
        break;
    case 270:
        pf = QPointF((h - y) / h, x / w);
        break;
    default:
        pf = QPointF(x / w, y / h);
        qDebug() << "transPoint_in p:" << p.x() << p.y() << "pf:" << pf.x() << pf.y() << "clockwise:" << 0;
        break;
    }
}

bool Phone::mousePressEvent(Qt::MouseButton button, QPoint pos)
{
    QPointF pf;
    if (!transPoint(pos, pf))
        return false;
    if (button == Qt::LeftButton || button == Qt::MiddleButton)
        cloudTouch(float(pf.x()), float(pf.y()), 1025);
    return true;
}

bool Phone::mouseReleaseEvent(Qt::MouseButton button, QPoint pos)
{
    return mouseEvent(button, pos, 1026);
}

bool Phone::mouseEvent(Qt::MouseButton button, QPoint pos, Uint32 sdlEventType)
{
    QPointF pf;
    if (!transPoint(pos, pf))
        return false;
    if (button == Qt::LeftButton || button == Qt::MiddleButton)
        cloudTouch(float(pf.x()), float(pf.y()), int(sdlEventType));
    else if (button == Qt::RightButton && sdlEventType != 1025 && cloudTile())
        ctx->stream()->sendKeyEvent(3, PrivateKey::Back);
    return true;
}

bool Phone::mouseMoveEvent(QPointF lastp, QPointF nowp)
{
    QPointF last;
    QPointF now;
    transPoint_in(lastp.toPoint(), last);
    transPoint_in(nowp.toPoint(), now);
    cloudTouchMove(float(now.x()), float(now.y()), float(now.x() - last.x()), float(now.y() - last.y()));
    return true;
}

bool Phone::wheelEvent(QPoint p, int delta)
{
    Q_UNUSED(delta)
    QPointF pf;
    return transPoint(p, pf);
}

// ---- state pictures and item behaviour ------------------------------------------------------------------

QRectF Phone::boundingRect() const
{
    return rect;
}

QPainterPath Phone::shape() const
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

void Phone::setTileRect(const QRectF& r)
{
    if (r.size() == ctx->rect.size())
        return;
    prepareGeometryChange();
    ctx->rect = r;
    buildStatePictures();
}

void Phone::buildStatePictures()
{
    QMutexLocker lock(&tileMutex);
    rect = ctx->rect;
    statePictures.reset(rect.size(), order_, ctx->name);
    picture.setArea(TileStatePictures::layoutFor(rect.size()).area);
}

Phone::StatePicture Phone::currentStatePicture(bool selected)
{
    if (status_ & 0x10)
        return Maintenance;
    if (status_ & 0x20)
        return Exchanging;
    if (picture.isHidden() && ctx->state.streamLost)
        return StreamLost;
    if (isInControl())
        return UnderControl;
    if (selected)
        return Selected;
    return hover ? Hovered : Normal;
}

void Phone::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    Q_UNUSED(widget)
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    drawStatePicture(painter, option->state, option->exposedRect);
    painter->restore();
}

void Phone::announceSelected(bool selected)
{
    cachedSelected = selected;
    emit selectedChanged(selected);
}

void Phone::drawStatePicture(QPainter* painter, QStyle::State state, const QRectF& exposed)
{
    const bool selected = state & QStyle::State_Selected;
    if (isInControl() && !picture.isHidden())
        picture.hide();
    if (selected != cachedSelected && !ctx->state.inControl)
        announceSelected(selected);
    const StatePicture chosen = currentStatePicture(selected);
    if ((chosen == Maintenance || chosen == Exchanging) && !picture.isHidden())
        picture.hide();
    if (chosen == UnderControl && (!isSelected() || !cachedSelected)) {
        setSelected(true);
        announceSelected(true);
    }
    // A new frame repaints only the picture area: when the picture covers it, the state picture stays as drawn.
    const bool pictureCovers = !picture.isHidden() && picture.hasImage() && picture.viewportRect().size() == picture.area().size();
    if (!pictureCovers || !QRectF(picture.area()).contains(exposed))
        statePictures.draw(*painter, TileStatePictures::State(chosen));
    picture.paint(*painter);
    if (pictureIsNew && !picture.isHidden()) {
        pictureIsNew = false;
        ++paintedPictures_;
    }
}

void Phone::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    Q_UNUSED(event)
    hover = true;
    update(rect);
}

void Phone::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    Q_UNUSED(event)
    hover = false;
    update(rect);
}

void Phone::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (!isSelected())
        QGraphicsItem::mousePressEvent(event);
}

void Phone::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!isSelected())
        QGraphicsItem::mouseMoveEvent(event);
}

void Phone::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!isSelected())
        QGraphicsItem::mousePressEvent(event); // the standard press handling, as for a press
}
