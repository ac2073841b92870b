/*
 * Sets the interface between a stream connection and its user: commands go in through the slots,
 * and results come back as signals. Streaming and input are left to the subclass, while the base
 * stores size, flags, type and parameters. CPhoneSW reads its connection string from the token, so
 * setToken() has to come before start().
 */
#pragma once
// The stream connection of one cloud phone, as a tile drives it.

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSize>

namespace CloudPhoneBaseSpace {
Q_NAMESPACE

enum CloudPhoneType { PhoneTypeNone = 0, PhoneTypeSW = 1, PhoneTypeOther = 2 };
// Makes the enumerator names readable at run time; it needs the Q_NAMESPACE above.
Q_ENUM_NS(CloudPhoneType)

class CloudPhoneBase : public QObject {
    Q_OBJECT
public:
    explicit CloudPhoneBase(QObject* parent = nullptr);

public slots:
    virtual void start() = 0;
    virtual bool started() = 0;
    virtual void stop() = 0;
    virtual void setDiDisplayInput(bool display) = 0;
    virtual int screenCast(int playType) = 0;
    virtual int getScreenRotation() = 0;
    virtual int sendKeyEvent(int action, int keyCode) = 0;
    virtual int sendInputString(const char* value, int len) = 0;
    virtual void OnTouchEvent(int eventAction, int pointerCount, int* x, int* y, float* force) = 0;
    virtual int sendInputLocation(float longitude, float latitude, float altitude, float floor,
                                  float horizontalaccuracy, float verticalaccuracy, float speed, float direction,
                                  const char* timestamp) = 0;
    virtual void onShake() = 0;
    virtual int setVideoLevel(int encodeType, int resolutionLevel, int width, int height, int videoQuality,
                              int bitrate, int fps) = 0;
    // Virtual with a default body: CPhoneSW overrides it to pass the flag to its view too, and
    // then calls this one.
    virtual void setControl(bool control);
    virtual bool getControl();
    virtual QSize size();
    virtual void resize(QSize s);
    virtual void setAllowRender(bool allow);
    virtual bool getAllowRender();

    void setToken(const QString& token);
    QString getToken();
    void setParam(const QString& key, const QString& value);
    QString getParam(const QString& key);
    CloudPhoneType getPhoneType();
    void setPhoneType(CloudPhoneType phoneType);

signals:
    void reconnecting(int NthTime);
    void connected();
    void disconnected(int errcode);
    void playInfo(QString info);
    void copyFromRemote(QString text);
    // May be emitted on the player's thread, so a receiver living elsewhere needs a queued or
    // automatic connection.
    void ImageUpdate(QImage image, qlonglong timeMs);

protected:
    // Guards the fields below. A subclass that uses it must release it before calling the base
    // accessors.
    QMutex mutex;
    QSize size_;
    bool allowRender_ = true;
    bool control_ = false;
    CloudPhoneType phoneType_ = PhoneTypeNone;
    // Also holds the token, under the key "token", so setParam() with that key replaces it.
    QMap<QString, QString> params_;
};

} // namespace CloudPhoneBaseSpace
