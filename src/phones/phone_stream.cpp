/*
 * Runs the life of a tile's stream: creating, starting, stopping and restarting it, and reacting
 * to its signals. creatCloudPhone and restartSw both release the old stream, attach a new one and
 * start it. The context owns the stream, shared with queued messages, so a stopped stream may live
 * a little longer. A zoom becomes a quality command in setZoomQuality, which msg_updateMaxSize1
 * parses and posts to the stream.
 */
#include "phone.h"

#include "controlrender.h"
#include "cphonefactory.h"
#include "pimagescache.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using CloudPhoneBaseSpace::CloudPhoneBase;

namespace {

// The stream quality a tile asks for at a zoom of the wall.
QString qualityForZoom(int zoom)
{
    struct Band {
        int upTo;
        const char* command;
    };
    // Must stay in rising order, as the first band that reaches the zoom wins: 149 gives fps=4,
    // 150 gives fps=5. Above 349 there is no command, and the stream keeps its last setting.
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
        // Takes what follows the equals sign, so "set:maxSize=512" gives 512. The names are not
        // checked: the position decides which value is which. After a failure the array may be
        // partly filled.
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

void Phone::attachStream(const QString& connection)
{
    const QPointer<CloudPhoneBase> made = CPhoneFactory::instance()->create(connection, nullptr);
    // On failure the context keeps no stream, since the callers have released the old one;
    // creatCloudPhone then stops early.
    if (!made)
        return;
    made->setToken(connection);
    // Queued, so the handlers run in the tile's own event loop whichever thread emits the signal.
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
        // Stopped explicitly, because a message task may still hold the stream after the context
        // has let go of it.
        current->stop();
        ctx->setStream(nullptr);
    }
}

void Phone::signalStopped()
{
    // stopCloudPhone and restartSw both come here; the flag keeps a repeated stop from being
    // announced again.
    if (stoppedSignalled)
        return;
    stoppedSignalled = true;
    emit stopedCloudPhoneSig();
}

void Phone::creatCloudPhone(QString Token)
{
    // Set before the start, because postMessage drops its message when this is false, and the
    // first quality command is sent that way.
    ctx->isCloud = true;
    releaseStream(); // a second start must not leave the first stream running unseen
    attachStream(Token);
    if (!ctx->stream())
        return;
    // Kept for restartSw, which connects again with the same string.
    connectionString = Token;
    startCloudPhone();
    setIsOffline(false);
}

bool Phone::startCloudPhone()
{
    // While this is false, setImage asks for the quality again with each frame.
    connected = false;
    clockwise_ = 0;
    if (const StreamPtr s = ctx->stream()) {
        s->start();
        s->setDiDisplayInput(displayInput);
    }
    // A new stream has not been told to pause. With an old true left here, updateScreenCast would
    // see no change and let the stream of a hidden tile run on.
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
    // Three seconds for the connection to come up. Without one, the id is added to the picture
    // cache, where offlineTick looks for a placeholder. The timer is bound to the tile and dies
    // with it.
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
    // The same precedence as currentRender, so the render that shows the phone is the one closed.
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
    // The live stream replaces the placeholder: the id leaves the cache and -1 ends the lookups in
    // offlineTick.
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
    // Any value from 0 up makes offlineTick look for a cached picture again. The last frame stays
    // until watchFrames hides it.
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
    // Just the phone in control may write to the desktop clipboard, so other tiles cannot
    // overwrite it.
    if (!isInControl() || !s)
        return;
    if (s->getPhoneType() == CloudPhoneBaseSpace::PhoneTypeSW) {
        // Text that is not a JSON object gives an empty one, whose missing fields read as empty
        // strings, so the clipboard stays as it is.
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
    // Going offline is ignored when the tile is already offline or has been online for less than
    // 800 ms.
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
    // ready() counts from here: online at 5000 means ready at 5800. A repeated call with false, as
    // from onConnected after the start, begins the wait anew.
    if (!isOffline)
        ctx->onlineSince = PhoneCtx::tickMs();
    emit IsOfflineChanged(isOffline);
    qDebug() << "emit Phone::IsOfflineChanged" << id_ << isOffline;
}

void Phone::setOnOff(bool onOff)
{
    ctx->state.onOff = onOff;
    // The panel hides or shows tiles by this flag, so it has to lay the wall out again.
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
    // Remembered even without a stream; startCloudPhone passes it to the next one.
    displayInput = k;
    if (const StreamPtr s = ctx->stream())
        s->setDiDisplayInput(k);
}


void Phone::setZoomQuality(int newZoom)
{
    // The wall's zoom must not replace the quality chosen for control. The zoom is not stored
    // either; the panel hands it over again at its next layout.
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
    // The stream learns whether it is controlled before any new quality is posted.
    if (const StreamPtr s = ctx->stream())
        s->setControl(secondaryRender ? true : bool(ctx->state.inControl));
    // Lets one command through outside control, then falls back to accepting commands in control
    // only.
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
    // The longer side is given and the width follows as 9:16: maxSize 512 gives 288x512.
    const QSize size(maxSize * 9 / 16, maxSize);
    // Done before the readiness check, so the cache follows the new size even when nothing is
    // sent.
    PImagesCache::instance()->setImageSize(size.width(), size.height());
    const int bitRate = qMin(values[1], 8192);
    if (!ctx->ready() && !ctx->isCloud)
        return;
    const int videoQuality = bitRate == 2560 ? 2 : 0;
    // Captures plain values and not the tile, which may be gone when the task runs.
    postMessage([size, bitRate, fps, videoQuality](CloudPhoneBase& stream) {
        stream.resize(size);
        stream.setVideoLevel(-1, 0, size.width(), size.height(), videoQuality, bitRate, fps);
    });
}
