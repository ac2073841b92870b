#pragma once
// Stream connection of one cloud phone over the vendor player library.

#include "cloudphonebase.h"
#include "pviewsw.h"
#include "swplay.h"

#include <QMutex>
#include <QTimer>

#include <array>
#include <memory>

class CPhoneSW : public CloudPhoneBaseSpace::CloudPhoneBase, public SWDataSourceListener {
    Q_OBJECT
public:
    explicit CPhoneSW(QObject* parent = nullptr);
    ~CPhoneSW() override;

    // Qt key code (or one of the private codes 0x7fffff00..04) to the code the phone understands; 0 for none.
    static int phoneKeyCode(int qtKey);

public slots:
    void start() override;
    bool started() override;
    void stop() override;
    void setDiDisplayInput(bool display) override;
    int screenCast(int playType) override;
    int getScreenRotation() override;
    int sendKeyEvent(int action, int keyCode) override;
    int sendInputString(const char* value, int len) override;
    void OnTouchEvent(int eventAction, int pointerCount, int* x, int* y, float* force) override;
    int sendInputLocation(float longitude, float latitude, float altitude, float floor, float horizontalaccuracy,
                          float verticalaccuracy, float speed, float direction, const char* timestamp) override;
    void onShake() override;
    int setVideoLevel(int encodeType, int resolutionLevel, int width, int height, int videoQuality, int bitrate,
                      int fps) override;
    void setControl(bool control) override;
    void setAllowRender(bool allow) override;
    bool getAllowRender() override;
    QSize size() override;
    void resize(QSize s) override;

private slots:
    void sendGyroInput();

private:
    // Notifications from the player's thread: they only touch locked state and emit.
    void onReconnecting(int nthTime) override;
    void onConnected() override;
    void onDisconnected(int errcode, const char* text) override;
    void onConnectFailed(int errcode) override;
    void onPlayInfo(const char* info) override;
    void onRemoteClipboard(const char* data, int len) override;

    std::shared_ptr<SWDataSource> source() const;
    void stopPlayer();

    std::shared_ptr<PViewSW> view;
    mutable QMutex streamLock; // guards player and dataSource, which input calls read from any thread
    std::shared_ptr<SWPlayer> player;
    std::shared_ptr<SWDataSource> dataSource;
    QSize sizeOverride;
    QTimer* shakeTimer;
    int shakeStep = 0;
    static constexpr int shakeSteps = 6;
};
