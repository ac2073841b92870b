/*
 * Runs one phone's stream through a player, a data source and a view. start() builds player and
 * source from the token and publishes both under streamLock; each command then fetches the source
 * with source() and does nothing, or returns a fixed value, when there is none. Callbacks from the
 * player side come in through the on... methods and leave as signals. stopPlayer() must have run
 * before the object goes, since source and player hold plain pointers to it and its view.
 */
#include "cphonesw.h"

#include "cloudconnectionstring.h"
#include "globals.h"
#include "privatekeys.h"

#include <QDebug>

namespace {

struct Vector3 {
    float x, y, z;
};

// Ten samples each, scaled by 20 when sent.
constexpr std::array<Vector3, 10> gyroSamples{{{30, 0, 0}, {0, 0, 0}, {-30, 0, 0}, {0, 0, 0}, {30, 0, 0},
                                                {0, 0, 0}, {-30, 0, 0}, {0, 0, 0}, {30, 0, 0}, {0, 0, 0}}};
constexpr std::array<Vector3, 10> accelSamples{{{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 2},
                                                 {0, 0, -2}, {2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}}};
constexpr float shakeScale = 20;

} // namespace

CPhoneSW::CPhoneSW(QObject* parent)
    : CloudPhoneBase(parent), view(std::make_shared<PViewSW>()), shakeTimer(new QTimer(this))
{
    shakeTimer->setSingleShot(true);
    shakeTimer->setInterval(50);
    connect(shakeTimer, &QTimer::timeout, this, &CPhoneSW::sendGyroInput);
    // Relayed on the player's thread: the receivers' own queued connections are the one hop to their thread.
    connect(view.get(), &PViewSW::ImageUpdate, this, &CPhoneSW::ImageUpdate, Qt::DirectConnection);
    setPhoneType(CloudPhoneBaseSpace::PhoneTypeSW);
}

CPhoneSW::~CPhoneSW()
{
    // No notification or frame may reach this object once it is gone.
    stopPlayer();
}

// A key without an entry, such as a digit, gives 0.
int CPhoneSW::phoneKeyCode(int qtKey)
{
    static const QHash<int, int> codes{
        {Qt::Key_Space, 57}, {Qt::Key_A, 30}, {Qt::Key_B, 48}, {Qt::Key_C, 46}, {Qt::Key_D, 32},
        {Qt::Key_E, 18}, {Qt::Key_F, 33}, {Qt::Key_G, 34}, {Qt::Key_H, 35}, {Qt::Key_I, 23},
        {Qt::Key_J, 36}, {Qt::Key_K, 37}, {Qt::Key_L, 38}, {Qt::Key_M, 50}, {Qt::Key_N, 49},
        {Qt::Key_O, 24}, {Qt::Key_P, 25}, {Qt::Key_Q, 16}, {Qt::Key_R, 19}, {Qt::Key_S, 31},
        {Qt::Key_T, 20}, {Qt::Key_U, 22}, {Qt::Key_V, 47}, {Qt::Key_W, 17}, {Qt::Key_X, 45},
        {Qt::Key_Y, 21}, {Qt::Key_Z, 44}, {Qt::Key_Escape, 1}, {Qt::Key_Backspace, 14},
        {Qt::Key_Return, 28}, {Qt::Key_Enter, 232}, {Qt::Key_Insert, 110}, {Qt::Key_Delete, 111},
        {Qt::Key_Pause, 119}, {Qt::Key_Print, 210}, {Qt::Key_Left, 105}, {Qt::Key_Up, 103},
        {Qt::Key_Right, 106}, {Qt::Key_Down, 108}, {Qt::Key_Shift, 42}, {PrivateKey::Home, 172}, {PrivateKey::Back, 158},
        {PrivateKey::Recent, 139}, {PrivateKey::VolumeUp, 115}, {PrivateKey::VolumeDown, 114}};
    return codes.value(qtKey, 0);
}

// Returns a shared copy, so the source stays alive through the caller's use even if start()
// replaces it meanwhile.
std::shared_ptr<SWDataSource> CPhoneSW::source() const
{
    QMutexLocker lock(&streamLock);
    return dataSource;
}

// A bad token is only logged, masked; no signal tells the caller.
void CPhoneSW::start()
{
    const auto connection = CloudConnectionString::parse(getToken());
    if (!connection) {
        qDebug().noquote() << "token error:" << maskSecret(getToken());
        return;
    }
    auto newPlayer = std::make_shared<SWPlayer>();
    auto newSource = std::make_shared<SWDataSource>(newPlayer->getId(), this);
    // The c_str() pointers hold only until this statement ends.
    newSource->setLoginParams(connection->host.toStdString().c_str(), connection->port, 0,
                              connection->sessionKey.toStdString().c_str(),
                              connection->instanceCode.toStdString().c_str(), 0);
    newSource->setReconnectable(true);
    newSource->setPlayParams("", -1, 0, 0, 5, 0, 0, 0, 5, 5, 1, 1, 0);
    view->resizeDestination(720, 1280);
    newSource->setBusinessType(1);
    newPlayer->setDataSource(newSource);
    newPlayer->setDisplay(view.get());
    {
        // Published only when fully set up, so another thread cannot fetch a half-configured
        // source.
        QMutexLocker lock(&streamLock);
        player = newPlayer;
        dataSource = newSource;
    }
    // Called with the lock released, so a callback that uses source() does not wait for this
    // thread.
    newPlayer->start();
}

bool CPhoneSW::started()
{
    const auto s = source();
    return s && s->started();
}

// Copies the pointer and lets go of the lock before stopping: stop() waits for callbacks, and one
// that needed streamLock would otherwise hang it. The members stay set, so source() still returns
// the stopped source.
void CPhoneSW::stopPlayer()
{
    std::shared_ptr<SWPlayer> current;
    {
        QMutexLocker lock(&streamLock);
        current = player;
    }
    if (!current)
        return;
    current->detachDataSource();
    current->stop(); // returns when no callback can arrive any more
}

void CPhoneSW::stop()
{
    stopPlayer();
    // Drops every connection made from this object's signals. Whoever calls start() again has to
    // connect anew; the links from view and timer to this object remain.
    disconnect(this, nullptr, nullptr, nullptr);
}

void CPhoneSW::setDiDisplayInput(bool display)
{
    if (const auto s = source()) {
        s->setKeyboardParams(4, display);
        s->sendActiveKeyboard(4, display);
    }
}

int CPhoneSW::screenCast(int playType)
{
    const auto s = source();
    // 1 stands for no source here, whereas getScreenRotation() answers 0 in that case.
    return s ? s->screenCast(playType) : 1;
}

int CPhoneSW::getScreenRotation()
{
    const auto s = source();
    return s ? s->getScreenRotation() : 0;
}

int CPhoneSW::sendKeyEvent(int action, int keyCode)
{
    if (const auto s = source()) {
        // Volume keys ignore the caller's action: VolumeUp goes out as action 3 with code 115.
        const bool volume = keyCode == PrivateKey::VolumeUp || keyCode == PrivateKey::VolumeDown;
        s->sendKeyEvent(volume ? 3 : action, phoneKeyCode(keyCode));
    }
    // Returned with or without a source, so it does not show that anything was sent.
    return 0;
}

int CPhoneSW::sendInputString(const char* value, int len)
{
    if (const auto s = source())
        s->sendInputString(value, len);
    return 0;
}

void CPhoneSW::OnTouchEvent(int eventAction, int pointerCount, int* x, int* y, float* force)
{
    if (const auto s = source())
        s->OnTouchEvent(eventAction, pointerCount, x, y, force);
}

int CPhoneSW::sendInputLocation(float longitude, float latitude, float altitude, float floor,
                                float horizontalaccuracy, float verticalaccuracy, float speed, float direction,
                                const char* timestamp)
{
    if (const auto s = source())
        s->sendInputLocation(longitude, latitude, altitude, floor, horizontalaccuracy, verticalaccuracy, speed,
                             direction, timestamp);
    return 0;
}

// A shake during a running one starts over at the first sample instead of adding a second
// sequence. The first sample follows one timer interval later.
void CPhoneSW::onShake()
{
    shakeStep = 0;
    shakeTimer->start();
}

void CPhoneSW::sendGyroInput()
{
    if (shakeStep >= shakeSteps)
        return;
    if (const auto s = source()) {
        // The step wraps round the ten samples: step 12 takes sample 2 and sends -600 as gyro x
        // and 40 as accelerometer y.
        const Vector3 g = gyroSamples[shakeStep % gyroSamples.size()];
        const Vector3 a = accelSamples[shakeStep % accelSamples.size()];
        s->sendInputGyro(shakeScale * g.x, shakeScale * g.y, shakeScale * g.z);
        s->sendInputAccelerometer(shakeScale * a.x, shakeScale * a.y, shakeScale * a.z);
    }
    // The timer is single-shot, so each step arms the next. Steps count on even without a source,
    // and the sequence still ends.
    if (++shakeStep < shakeSteps)
        shakeTimer->start();
}

int CPhoneSW::setVideoLevel(int encodeType, int resolutionLevel, int width, int height, int videoQuality,
                            int bitrate, int fps)
{
    if (const auto s = source())
        s->setVideoLevel(encodeType, resolutionLevel, width, height, videoQuality, bitrate, fps);
    return 0;
}

// View and base each keep the flag, and getControl() reads the one in the base, so both must be
// set.
void CPhoneSW::setControl(bool control)
{
    view->setControl(control);
    CloudPhoneBase::setControl(control);
}

void CPhoneSW::setAllowRender(bool allow)
{
    view->setAllowRender(allow);
    CloudPhoneBase::setAllowRender(allow);
}

bool CPhoneSW::getAllowRender()
{
    // The view's answer counts here, not the rule in the base class.
    return view->getAllowRender();
}

QSize CPhoneSW::size()
{
    {
        QMutexLocker lock(&mutex);
        // Any size from 0x0 up is valid and hides the video's own; resize(QSize()) clears it
        // again.
        if (sizeOverride.isValid())
            return sizeOverride;
    }
    // Both numbers are read under one lock, so they belong to the same frame. The mutex above is
    // already released, so the two locks are never held together.
    view->lockFrameBuffer();
    const QSize video(view->videoWidth(), view->videoHeight());
    view->unlockFrameBuffer();
    return video;
}

void CPhoneSW::resize(QSize s)
{
    {
        QMutexLocker lock(&mutex);
        sizeOverride = s;
    }
    view->resizeDestination(s.width(), s.height());
}

void CPhoneSW::onReconnecting(int nthTime)
{
    qDebug() << "onReconnecting" << nthTime;
    emit reconnecting(nthTime);
}

void CPhoneSW::onConnected()
{
    // Comes before the signal, so a receiver that turns rendering off in a direct slot has the
    // last word. An earlier setAllowRender(false) is undone by each new connection.
    setAllowRender(true);
    emit connected();
}

void CPhoneSW::onDisconnected(int errcode, const char* text)
{
    qDebug() << "onDisconnected" << errcode << text;
    // Only the code goes out; the text is just logged.
    emit disconnected(errcode);
}

void CPhoneSW::onConnectFailed(int errcode)
{
    // Receivers get the same signal as for a lost connection.
    emit disconnected(errcode);
}

void CPhoneSW::onPlayInfo(const char* info)
{
    emit playInfo(QString::fromUtf8(info));
}

void CPhoneSW::onRemoteClipboard(const char* data, int len)
{
    // Converts into a QString of its own, so a queued receiver does not depend on the player's
    // buffer. The length is passed, so no closing zero is needed.
    emit copyFromRemote(QString::fromUtf8(data, len));
}
