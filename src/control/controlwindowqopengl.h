#pragma once
// The phone screen of a control window: shows the picture of the phone under control and turns mouse, wheel,
// keys, input-method text and the paste key into input for that phone and, with synchronisation on, for every
// other checked phone. Everything runs on the GUI thread except the wheel swipe (a pool task) and the
// screenshot's download and write.

#include "controlrender.h"
#include "qyuvopenglwidget.h"
#include "registryref.h"
#include "wheelswipe.h"

#include <QImage>
#include <QMutex>
#include <QPoint>
#include <QSize>
#include <QString>

#include <QList>

#include <memory>

class Phone;

class ControlWindowQOpenGL : public QYUVOpenGLWidget, public ControlRender {
    Q_OBJECT
public:
    explicit ControlWindowQOpenGL(QWidget* parent);
    ~ControlWindowQOpenGL() override;

    // ---- controlwindowqopengl.cpp: the render interface ----
    bool hasControlPhone() override;
    void releaseControlPhone() override;
    void showGreyFrame() override;
    void renderTexture(AVFrame* frame, int clockwise) override;
    void renderImage(QImage img, int clockwise, int ScreenRotation) override;
    void setControlPhone(std::shared_ptr<Phone> phone) override;
    void addSyncPhone(std::shared_ptr<Phone> phone) override;
    void clearSyncPhones() override;
    QString controlPhoneId() override;
    void raiseWindow() override;

    // The phone under control (empty when none); GUI thread.
    std::shared_ptr<Phone> controlPhone() const { return phone; }
    // Settings of "setting.ini" as read at construction (clamped).
    const WheelSettings& wheelSettings() const { return wheel->settings; }
    bool isMulti() const { return multi; }
    // ---- controlwindowqopengl_input.cpp ----
    // The candidate window opens where the left button was last pressed; other queries get no value.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // True while an emulated wheel swipe runs (mouse moves are ignored meanwhile).
    bool isWheelSwiping() const { return wheel->busy; }
    // The registry synchronised input looks in. Without one set here, the process's registry at each event:
    // the main window builds its control window before it creates the registry.
    void setDeviceRegistry(Device::DeviceManager* registry);

    // ---- controlwindowqopengl_shot.cpp: the screenshot ----
    // GUI thread: the file the held phone's screenshot goes to now, inside "ed_jpg"; empty without a phone.
    QString screenshotPath() const;
    // Any thread: fetches `url` and saves it at `path` (from screenshotPath); false leaves no file.
    static bool saveScreenshot(const QString& url, const QString& path);
    // Any thread: the picture at `url` (http or https, TLS verified); empty on any failure.
    static QByteArray downloadImage(QString url);

public slots:
    // ---- controlwindowqopengl_picture.cpp ----
    void renderImageSlot(QImage img, int clockwise, int ScreenRotation);
    QSize getFrameSize() { return pictureSize; }
    void setMulti(bool isMulti) { multi = isMulti; }
    void setClockwise(int clockwise);
    // GUI thread: screenshotPath() and saveScreenshot() in one call; a worker takes the two steps apart.
    bool screenshot(QString url);
    void stopControl();

signals:
    void renderImageSig(QImage img, int clockwise, int ScreenRotation);
    void sizeHorizenChanged(bool horizontal);
    void returnSig();
    void controlPhoneChanged();
    void hasControlPhoneSig(bool hasPhone);
    void fpsUpdate(int fps);
    void onPlayInfo(QString info) override;
    void inputTxt(QString content);
    void closeControlSig() override;

protected:
    void timerEvent(QTimerEvent* event) override;

    // ---- controlwindowqopengl_input.cpp ----
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    int width0();
    QPoint transPoint(QPoint p);
    QList<std::shared_ptr<Phone>> targetPhones(int scope);

private:
    // ---- controlwindowqopengl_picture.cpp ----
    bool turnedAsTheTileTurnsNow(const QSize& picture, int clockwise) const;
    void applyOrientation(const QSize& size, int screenRotation);
    void storeOrientation(const QSize& size, int screenRotation);
    void stopFrameTimer();

    // ---- controlwindowqopengl_input.cpp ----
    QSizeF pictureExtent();
    QPointF normalised(const QPoint& p);
    QPointF snapped(QPointF point);
    void sendTouch(const QPointF& point, int type);
    void sendKey(QKeyEvent* event, bool press);
    void paste();

    std::shared_ptr<Phone> phone;
    QWidget* controlWindow; // the parent, or the screen itself when it has none
    QSize pictureSize{-1, -1};
    int screenRotation = 0;
    int clockwise = 0;
    bool newPhone = false;
    QMutex frameLock;
    int frameTimer = 0;
    int frameCount = 0;
    QMutex countLock;
    bool multi = false;
    QPoint lastPoint;
    QPoint imAnchor;
    // The key of the last paste shortcut taken, until its release (which the phones never saw pressed); 0 when none.
    int pasteKey = 0;
    // Shared with the running wheel swipe, which may outlive the screen.
    std::shared_ptr<WheelState> wheel;
    Device::RegistryRef registry;
};
