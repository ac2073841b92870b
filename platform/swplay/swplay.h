#pragma once
// Stand-in for the cloud-phone vendor's streaming player library: same classes and calls as the client
// uses, over a small wire protocol of our own (see swprotocol.h) to the local test service's phones.
//
// Threads: SWPlayer::start() starts one worker thread per player. It connects, logs in, receives frames,
// writes them into the display's frame buffer and calls the display's onFrame() and the listener's
// notifications. Input calls may come from any thread. SWPlayer::stop() returns only when that thread has
// ended, so no notification or onFrame() can arrive after it.
//
// Error codes passed to the listener:
//   SW_ERR_CONNECT 1 (no connection to host:port), SW_ERR_REFUSED 2 (session key refused),
//   SW_ERR_PROTOCOL 3 (the phone sent something malformed), SW_ERR_LOST 4 (connection lost, no reconnect left).

#include <cstdint>
#include <memory>

constexpr int SW_ERR_CONNECT = 1;
constexpr int SW_ERR_REFUSED = 2;
constexpr int SW_ERR_PROTOCOL = 3;
constexpr int SW_ERR_LOST = 4;

class SWRuntime {
public:
    static SWRuntime* getInstance();
    // logLevel and logDir are accepted for compatibility; the stand-in writes no log files.
    int init(int logLevel, const char* logDir);
    bool initialized() const;

private:
    SWRuntime() = default;
    bool initialized_ = false;
};

class SWDataSourceListener {
public:
    virtual ~SWDataSourceListener() = default;
    virtual void onConnecting() {}
    virtual void onReconnecting(int nthTime) { (void)nthTime; }
    virtual void onConnected() {}
    // An established session ended for good (after any reconnect attempts).
    virtual void onDisconnected(int errcode, const char* text) { (void)errcode; (void)text; }
    // Connecting or logging in failed (no reconnect attempts for a refused key).
    virtual void onConnectFailed(int errcode) { (void)errcode; }
    virtual void onScreenRotation(int rotation) { (void)rotation; }
    virtual void onVideoSizeChanged(int width, int height) { (void)width; (void)height; }
    virtual void onPlayInfo(const char* info) { (void)info; }
    virtual void onRemoteClipboard(const char* data, int len) { (void)data; (void)len; }
};

class SWTouchEvent {
public:
    virtual ~SWTouchEvent() = default;
    // eventAction: 0 down, 1 up, 2 move (Android MotionEvent actions); coordinates in phone pixels.
    virtual void OnTouchEvent(int eventAction, int pointerCount, int x[], int y[], float force[]) = 0;
};

class DataSource {
public:
    virtual ~DataSource() = default;
};

class FrameBuffer;
class SourceState;
class SWPlayer;

class SWDataSource : public DataSource, public SWTouchEvent {
public:
    SWDataSource(unsigned int id, SWDataSourceListener* listener);
    ~SWDataSource() override;

    void setLoginParams(const char* host, unsigned short port, int userId, const char* sessionKey,
                        const char* instanceCode, int flags);
    void setReconnectable(bool reconnectable);
    void setPlayParams(const char* extra, int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8, int p9,
                       int p10, int p11, int p12);
    void setBusinessType(int type);

    bool started() const;          // logged in and receiving
    int screenCast(int playType);  // 0 when sent, 1 without a session
    int getScreenRotation() const; // last rotation the phone reported (0..3)

    int sendKeyEvent(int action, int keyCode);
    // `len` bytes of UTF-8 text; a zero byte among them ends the text (a counted terminator is not sent).
    int sendInputString(const char* value, int len);
    void OnTouchEvent(int eventAction, int pointerCount, int x[], int y[], float force[]) override;
    int sendInputLocation(float longitude, float latitude, float altitude, float floor, float horizontalAccuracy,
                          float verticalAccuracy, float speed, float direction, const char* timestamp);
    void sendInputGyro(float x, float y, float z);
    void sendInputAccelerometer(float x, float y, float z);
    void setKeyboardParams(int type, int value);
    void sendActiveKeyboard(int type, int active);
    int setVideoLevel(int encodeType, int resolutionLevel, int width, int height, int videoQuality, int bitrate,
                      int fps);

private:
    friend class SWPlayer;
    std::shared_ptr<SourceState> state() const;
    struct Impl;
    std::unique_ptr<Impl> d;
};

class VideoDisplay {
public:
    virtual ~VideoDisplay() = default;
};

// Frame sink: a frame buffer of 32-bit ARGB pixels (QImage::Format_ARGB32 layout, rows tightly packed)
// at the destination size; the player writes it under the buffer lock and then calls onFrame().
class VideoDisplayWinBase : public VideoDisplay {
public:
    VideoDisplayWinBase();
    ~VideoDisplayWinBase() override;

    // Reallocates the buffer for width x height under the buffer lock. format and flags are accepted for
    // compatibility (-1 and 0). Non-positive or absurd sizes (over 8192 per side) are ignored.
    void setDstFormat(int format, int width, int height, int flags);

    void lockFrameBuffer();
    void unlockFrameBuffer();

    // Read these only while the buffer is locked.
    uint8_t* frameBuffer() const;
    int frameWidth() const;        // size of the buffer, as last allocated
    int frameHeight() const;
    int videoWidth() const;        // size of the phone's picture in the last frame
    int videoHeight() const;
    int64_t frameTimestampUs() const; // when the phone sent the last frame (microseconds, system clock)

    // Called on the player's thread after a frame was written, with the buffer unlocked.
    virtual void onFrame() {}

private:
    friend class SWPlayer;
    FrameBuffer& buffer() const;
    struct Impl;
    std::unique_ptr<Impl> d;
};

class SWPlayer {
public:
    SWPlayer();
    ~SWPlayer();   // stops
    unsigned int getId() const;
    void setDataSource(const std::shared_ptr<DataSource>& source);
    void setDisplay(VideoDisplay* display);
    void start();
    void detachDataSource();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
