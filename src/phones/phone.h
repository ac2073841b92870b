#pragma once
// The tile of one device on the phone wall: its live picture, its stream and the input sent to its phone.
// Its body, by concern: phone.cpp (construction, control hand-off, selection), phone_stream.cpp (stream control
// and quality), phone_frames.cpp (frames and pictures), phone_input.cpp (input and control messages),
// phone_paint.cpp (state pictures, paint and item events).

#include "phonectx.h"
#include "tilepicture.h"
#include "tilestatepictures.h"

#include <QDateTime>
#include <QGraphicsItem>
#include <QGraphicsView>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStyle>

#include <atomic>
#include <functional>
#include <memory>

class ControlRender;
class QTimer;

using Uint32 = quint32;

class Phone : public QObject, public QGraphicsItem, public std::enable_shared_from_this<Phone> {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    Phone(int order, const QString& id, const QString& name, const QString& group, int indexID, const QRectF& rect,
          QGraphicsItem* parent = nullptr);
    ~Phone() override;

    // A shared tile whose last holder may sit on any thread: it is always destroyed on its own thread.
    static std::shared_ptr<Phone> create(int order, const QString& id, const QString& name, const QString& group,
                                         int indexID, const QRectF& rect);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QString id() const { return id_; }
    QString name() const { return ctx->name; }
    QString group() const { return group_; }
    int order() const { return order_; }
    int indexID() const { return indexID_; }
    // The live picture drawn in the tile (its area, frame size and viewport).
    const TilePicture* pictureWidget() const { return &picture; }
    // Paints that showed a new picture, since construction.
    quint64 paintedPictures() const { return paintedPictures_; }
    StreamPtr stream() const { return ctx->stream(); }
    bool isReady() const { return ctx->ready(); }

    void setWallView(QGraphicsView* view) { wallView = view; }
    void setTileRect(const QRectF& r);
    void setControlRender(ControlRender* render) { mainRender = render; }
    void setSecondaryControlRender(ControlRender* render);
    void setInControl(bool inControl);
    // The double-click hand-off: the phone goes to the control window (or that window comes to the front).
    void handToControl();

    // Input, on the caller's thread (Uint32 types are 1025 press, 1026 release at (-1, -1), 1027 release here).
    void cloudTouch(float x, float y, int sdlEventType);
    void cloudTouchMove(float x, float y, float dx, float dy);
    void cloudKeyEvent(int action, int keyCode);
    // Input as tasks on the shared message pool.
    void control_char(const char* text);
    void control_pos(float longitude, float latitude);
    bool msg_paste(QString text);
    void msg_heart();
    void msg_Home();
    void msg_Return();
    void msg_Task();
    void msg_Shake();

    bool transPoint(QPoint p, QPointF& pf);
    void transPoint_in(QPoint p, QPointF& pf);
    QImage rotateImage(QImage image, int& clockwise);

    // Where the picture of the current state is taken from (for the view and tests).
    enum StatePicture {
        Normal = TileStatePictures::Normal,
        Hovered = TileStatePictures::Hovered,
        Selected = TileStatePictures::Selected,
        UnderControl = TileStatePictures::UnderControl,
        StreamLost = TileStatePictures::StreamLost,
        Exchanging = TileStatePictures::Exchanging,
        Maintenance = TileStatePictures::Maintenance,
    };
    StatePicture currentStatePicture(bool selected);

public slots:
    void creatCloudPhone(QString Token);
    void stopCloudPhone();
    void restartSw();
    void closeControl();
    void onManualDisconnect();
    void setIsOffline(bool isOffline);
    bool startCloudPhone();
    void setOnOff(bool onOff);
    bool getOnOff() const { return ctx->state.onOff; }
    void setDevOffline(bool devOffline);
    bool getDevOffline() const { return ctx->state.devOffline; }
    void setExpireTime(qlonglong expireTime) { expireTime_ = expireTime; }
    qlonglong getExpireTime() const { return expireTime_; }
    void setVipType(int vipType) { vipType_ = vipType; }
    int getVipType() const { return vipType_; }
    void setCustomTypeID(int customTypeID) { customTypeID_ = customTypeID; }
    int getCustomTypeID() const { return customTypeID_; }
    void setStatus(int status);
    int getStatus() const { return status_; }
    bool isSucReconnect() const { return connected; }
    bool isCloudPhone() const { return ctx->isCloud; }
    void msg_updateMaxSize(QString cmd);
    void msg_updateMaxSize1(QString cmd);
    void applyBlackOption() {}
    void pSetSelected(bool selected);
    void pSetName(QString name);
    void pSetOrder(QString order);
    void pSetGroup(QString group) { group_ = group; }
    void setWindowMinimized(bool minimized);
    bool windowMinimized() const { return windowMinimized_; }
    void setTrans2(bool k) { trans2 = k; }
    void setDisplayInput(bool k);
    void setClockwise(int clockwise) { clockwise_ = clockwise; }
    int clockwise() const { return clockwise_; }
    // How far a picture of `sent` size, as its phone sends it, is turned for a control window now: by the
    // user's turn, and back a quarter when the phone lies on its side but sends an upright picture.
    int turnInControl(const QSize& sent) const;
    int getMaxSize() const { return maxSize; }
    void pSetVisable(bool visable) { setVisible(visable); }
    bool isInVisibleArea();
    void updateScreenCast();
    void setZoomQuality(int zoom);
    void setIsDirectControl(bool isDirect) { isDirectControl_ = isDirect; }
    bool isDirectControl() const { return isDirectControl_; }
    void refreshScreen() { emit refreshScreenReq(); }
    void setImage(QImage image, qlonglong msecs);
    bool isInControl() const { return secondaryRender || ctx->state.inControl; }

    bool mousePressEvent(Qt::MouseButton button, QPoint pos);
    bool mouseReleaseEvent(Qt::MouseButton button, QPoint pos);
    bool mouseEvent(Qt::MouseButton button, QPoint pos, Uint32 sdlEventType);
    bool mouseMoveEvent(QPointF lastp, QPointF nowp);
    bool wheelEvent(QPoint p, int delta);

signals:
    void selectedChanged(bool selected);
    void updateReq(QString id);
    void InControlChanged(bool inControl);
    void startScrcpyed();
    void beSettedSelected();
    void IsOfflineChanged(bool isOffline);
    void updateSortReq();
    void printShellLog();
    void refreshScreenReq();
    void VEXAPaste(QString text);
    void disconnectSwSig(int type);
    void reportReconnectSig();
    void controlDisconnectSig();
    void stopedCloudPhoneSig();

private slots:
    void onConnected();
    void onDisconnected(int errocode);
    void onPlayInfo(QString info);
    void onCopyFromRemote(QString str);
    void onReconnecting(int NthTime) { Q_UNUSED(NthTime) }
    void onScLog(QString log) { Q_UNUSED(log) }
    void reConnectScrcpy(int port) { Q_UNUSED(port) }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void attachStream(const QString& connection);
    void releaseStream();
    void signalStopped();
    ControlRender* currentRender() const;
    void postMessage(std::function<void(CloudPhoneBaseSpace::CloudPhoneBase&)> send);
    void sendNow(std::function<void(CloudPhoneBaseSpace::CloudPhoneBase&)> send);
    void sendTouch(int action, int x, int y);
    bool cloudTile() const;
    void watchFrames();
    void offlineTick();
    int turnFor(const QSize& sent);
    void showPicture(const QImage& frame, int clockwise);
    void scaleNextFrame();
    // A frame as scaled for the tile: which picture, turned how far, to what size.
    struct ShownPicture {
        qint64 key = 0; // QImage::cacheKey: changes whenever the picture's pixels may have
        int turn = 0;
        QSize size;
        bool operator==(const ShownPicture& other) const { return key == other.key && turn == other.turn && size == other.size; }
    };
    void pictureScaled(const QImage& scaled, const QSize& frameSize, const ShownPicture& source);
    void buildStatePictures();
    void drawStatePicture(QPainter* painter, QStyle::State state, const QRectF& exposed);
    void announceSelected(bool selected);

    QString id_;
    int order_;
    int indexID_;
    QString group_;
    std::shared_ptr<PhoneCtx> ctx = std::make_shared<PhoneCtx>();
    qlonglong expireTime_ = 0;
    int vipType_ = 0;
    int customTypeID_ = 0;
    int status_ = 0;
    QString connectionString;
    std::atomic_bool connected{false}; // read by the reconnect worker
    bool stoppedSignalled = false;
    ControlRender* mainRender = nullptr;
    ControlRender* secondaryRender = nullptr;
    QPointer<QGraphicsView> wallView;
    TilePicture picture;
    QImage pendingFrame; // the newest frame not yet scaled
    int pendingTurn = 0;
    bool scaleInFlight = false;
    bool pictureIsNew = false;
    ShownPicture shown; // the picture on the tile now
    quint64 paintedPictures_ = 0;
    // Scaled pictures come back through this; cleared when the tile goes, so late ones are dropped.
    std::shared_ptr<Phone*> selfForPictures = std::make_shared<Phone*>(this);
    int clockwise_ = 0;
    int currentRotation = 0;
    bool trans2 = false;
    bool displayInput = false;
    bool windowMinimized_ = false;
    int zoom = 0;
    int maxSize = 0;
    bool castPaused = false;
    bool applyNextQuality = false;
    bool controlSwitchPending = false;
    QDateTime lastFrameTime;
    bool lastVisible = true;
    int placeholderState = 0;
    int offlineTimerId = 0;
    int offlineTicks = 0;
    QTimer* frameWatchdog;
    bool isDirectControl_ = false;
    QMutex tileMutex;
    QRectF rect;
    TileStatePictures statePictures;
    bool hover = false;
    bool cachedSelected = false;
    // Touches come from the GUI thread and from a control screen's wheel swipe on a pool thread.
    std::atomic_bool mouseDown{false};
    std::atomic<qint64> lastMoveMs{0};
};
