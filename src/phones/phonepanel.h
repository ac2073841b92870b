#pragma once
// The phone wall: one tile per switched-on device, sorted, filtered and laid out in a grid.

#include "phone.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMutex>
#include <QTimer>
#include <QVector>

#include <memory>

class ControlRender;

class PhonePanel : public QGraphicsView {
    Q_OBJECT
public:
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

public slots:
    int getViewItemsCount();
    void refreshScreen();
    void itemSelectedChanged();
    void wheelEventSlot(QWheelEvent* event);
    void requestRelayout();
    void relayout();

signals:
    void horizonChanged(bool horizon);
    void displayCorver(bool empty);
    void ViewItemsCountChanged();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void heartbeat();
    void sortTiles();
    bool passesFilters(Phone& tile) const;
    bool showsTile(Phone& tile) const;
    // The grid for the tiles the filters show, with room for the scroll bar when they need it.
    Grid gridForShown();
    void hideFiltered(Phone& tile);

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
};
