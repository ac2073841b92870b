#pragma once
// The phone wall: one tile per switched-on device, sorted, filtered and laid out in a grid; tiles are
// selected with the mouse, and in direct operation the mouse and keys over a tile drive its phone.

#include "bandselection.h"
#include "phone.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <memory>

class ControlRender;

class PhonePanel : public QGraphicsView {
    Q_OBJECT
public:
    // The input a fan-out to the controlled tiles carries.
    enum ControlType { ControlMouse, ControlKey };

    // Tile size, columns and the gap between columns for a wall of `wallWidth` pixels.
    struct Grid {
        QSizeF tile;
        int columns = 1;
        int gap = 0;
    };
    static Grid gridFor(int wallWidth, int zoom, bool horizon);
    // Whether a tile with status bits `tileStatus` passes the status filter `filter`.
    static bool statusPasses(int filter, int tileStatus);
    static bool groupPasses(const QString& groupFilter, const QString& group);

    explicit PhonePanel(QWidget* parent = nullptr);
    ~PhonePanel() override;

    void setControlRender(ControlRender* render) { controlRender = render; }

    std::shared_ptr<Phone> addPhone(const QString& id, int order, const QString& name, const QString& group,
                                    int indexID, const QRectF& rect);
    bool hasPhone(const QString& id);
    // Safe from any thread.
    std::shared_ptr<Phone> findPhone(const QString& id);
    void removePhone(const QString& id);
    // The tiles in the order of the last sort (GUI thread).
    QVector<std::shared_ptr<Phone>> phones();

    void setZoom(int zoom);
    int zoom() const { return zoom_; }
    void setSortType(int sortType);
    void setFilterVipType(int filterVipType);
    void setStatus(int status);
    void setGroupFilter(QString groups);
    void setSearchText(QString text);
    void setOnlySelected(bool onlySelected);
    bool onlySelected() const { return onlySelected_; }
    void setHorizon(bool horizon);
    bool horizon() const { return horizon_; }
    void setClockwise(int clockwise);
    int clockwise() const { return clockwise_; }
    void setTrans2(bool k);
    void setDisplayInput(bool k);
    int columns() const { return columns_; }
    // Whether the main window is minimised, as last told to the tiles (stored only: the window tells them).
    bool windowMinimized() const { return windowMinimized_; }
    void setWindowMinimized(bool minimized) { windowMinimized_ = minimized; }

    // ---- phonepanel_selection.cpp ----
    // Automatic scrolling of a drag: 0 none, 1 up, 2 down.
    int autoScrollDirection() const { return band.scrollDirection(); }

    // ---- phonepanel_direct.cpp ----
    // The tile that last took a direct press, and the one the floating tool window follows; null once it left.
    Phone* masterTile() const { return masterPhone; }
    Phone* floatTile() const { return floatPhone; }

public slots:
    int getViewItemsCount();
    void refreshScreen();
    void itemSelectedChanged();
    void wheelEventSlot(QWheelEvent* event);
    void requestRelayout();
    void relayout();

    // ---- phonepanel_selection.cpp ----
    void setKeepSelected(bool k) { keepSelected = k; }
    void clearSelected();

    // ---- phonepanel_direct.cpp ----
    void setDiectOP(bool k);
    void setControlMouse(bool k) { controlMouse = k; }
    void setControlKey(bool k) { controlKey = k; }
    void paste();
    void pasteList(QString text);
    void msg_Home_Return_Task(QString name);
    void buttonClicked(QString name);
    void updateFloatWindowPosForce();

signals:
    void horizonChanged(bool horizon);
    void displayCorver(bool empty);
    void ViewItemsCountChanged();
    // View position of the bottom-left corner of the tile the floating tool window follows; (-1, -1) hides it.
    void selectedChanged(QPoint pos);
    // A right click on a tile, at its release; table is always true here.
    void pRightClicked(QGraphicsItem* item, bool table);
    // A click on empty space cleared the selection.
    void clearSelectedSig();
    void MouseMoveSig(QPoint pos);
    void installAPK(QString devid);
    void adbshell(QString devid);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private slots:
    // ---- phonepanel_direct.cpp ----
    // The selected tiles, in the wall's order, other than the reference: floatPhone for a button, masterPhone
    // otherwise. Every type gives the same list.
    void refreshControlPhoneList(ControlType type, QList<std::shared_ptr<Phone>>& list, bool button = false);

private:
    void heartbeat();
    void sortTiles();
    bool passesFilters(Phone& tile) const;
    bool showsTile(Phone& tile) const;
    // The grid for the tiles the filters show, with room for the scroll bar when they need it.
    Grid gridForShown();
    void hideFiltered(Phone& tile);

    // ---- phonepanel_selection.cpp ----
    // The tile at a view position, or null.
    Phone* tileAt(const QPoint& pos) const;
    // True when the release ends there (a right click).
    bool releasePendingOverItem(QMouseEvent* event, QGraphicsItem* item);

    // ---- phonepanel_direct.cpp ----
    // The tile whose picture is under a view position (the tile draws its picture itself: its picture area
    // stands for the picture's item), or null.
    Phone* pictureAt(const QPoint& pos) const;
    // A view position in the coordinates of a tile's picture.
    QPointF picturePos(const Phone* tile, const QPoint& pos) const;
    bool directPress(QMouseEvent* event);
    bool directMove(QMouseEvent* event);
    bool directRelease(QMouseEvent* event);
    bool directWheel(QWheelEvent* event);
    bool directKey(QKeyEvent* event, int action);
    bool pasteShortcut(QKeyEvent* event);
    void forEachControlled(ControlType type, bool button, const std::function<void(Phone&)>& send);
    void updateFloatWindowPos(Phone* tile);
    void followFloatTile();
    // Drops every reference the mouse and the floating window keep to a tile that leaves the wall.
    void forgetTile(Phone* tile);

    QGraphicsScene scene_;
    QVector<std::shared_ptr<Phone>> tiles;
    QMutex tilesMutex;
    ControlRender* controlRender = nullptr;
    int columns_ = 5;
    int zoom_ = 0;
    bool horizon_ = false;
    int clockwise_ = 0;
    bool trans2 = false;
    bool displayInput = false;
    bool onlySelected_ = false;
    bool windowMinimized_ = false;
    int sortType = 0;
    int filterVipType = 0;
    int statusFilter = 0;
    QString groupFilter;
    QString searchText;
    bool refreshPending = false;
    QTimer relayoutTimer;
    bool relayoutPending = false;
    QMutex relayoutMutex;
    QTimer heartbeatTimer;

    // ---- phonepanel_selection.cpp ----
    bool keepSelected = false;
    BandSelection band{*this, [this](QMouseEvent* press) { QGraphicsView::mousePressEvent(press); }};
    QString pressedTileId;

    // ---- phonepanel_direct.cpp ----
    bool directOp = false;
    bool controlMouse = false;
    bool controlKey = false;
    // Never used after their tile left: cleared when it leaves (forgetTile), null when it is destroyed.
    QPointer<Phone> masterPhone;
    QPointer<Phone> floatPhone;
    QString floatPhoneId;
    QPointer<Phone> directItem; // the tile whose picture took the current direct press, until the release
    QPointF lastPoint;
    bool floatUpdatePending = false;
};
