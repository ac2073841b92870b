/*
 * Shows the phones as a wall of tiles in a graphics view. The setters for zoom, sorting and
 * filters store a value and call requestRelayout, which gathers bursts of changes into one
 * relayout. That sorts the tiles, computes the grid for those that pass the filters, places them
 * and hides the rest. The tile list is shared with other threads and guarded by tilesMutex;
 * phones() hands out a copy, so work on the tiles needs no lock. A timer sends heartbeats to the
 * cloud phones.
 */
#include "phonepanel.h"

#include "devicefilters.h"
#include "sharedmessagepool.h"
#include "swplay.h"
#include "theme.h"

#include <QResizeEvent>
#include <QStyle>
#include <QThreadPool>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

std::atomic<int> addedTileCount{0};

void initPlayerRuntimeOnce()
{
    // A local static is initialised once, even with several panels or threads, so the player
    // runtime is not set up twice.
    static const bool initialised = [] {
        SWRuntime::getInstance()->init(1, "./swlog/");
        return true;
    }();
    Q_UNUSED(initialised)
}

// Type 1 puts the earliest expiry first and type 2 the latest; any other type uses the order
// number, with the higher indexID first among equals. The comparisons must stay strict, as
// std::sort requires.
bool tileBefore(int sortType, const std::shared_ptr<Phone>& a, const std::shared_ptr<Phone>& b)
{
    if (sortType == 1)
        return a->getExpireTime() < b->getExpireTime();
    if (sortType == 2)
        return a->getExpireTime() > b->getExpireTime();
    if (a->order() != b->order())
        return a->order() < b->order();
    return a->indexID() > b->indexID();
}

} // namespace

PhonePanel::Grid PhonePanel::gridFor(int wallWidth, int zoom, bool horizon)
{
    // Zoom 0 gives tiles of 101x191 and zoom 100 doubles both sides.
    const double f = (zoom + 100) / 100.0;
    double width = 101 * f;
    double height = 191 * f;
    // Lying tiles are not a plain swap: 101x191 becomes 173x119, as 18 moves from one side to the
    // other.
    if (horizon)
        std::tie(width, height) = std::make_pair(height - 18, width + 18);
    const int avail = wallWidth - 10;
    const int cell = int(width + 2);
    // A wall narrower than one tile still shows one column.
    const int columns = std::max(1, avail / cell);
    // Spreads the leftover width between the columns, and one column has no gap to divide by. With
    // a wall of 1000 at zoom 0, avail is 990 and a cell 103, so 9 columns leave 63, shared by 8
    // gaps of 7.
    const int gap = columns == 1 ? 0 : (avail - columns * cell) / (columns - 1);
    return {QSizeF(width, height), columns, gap};
}

bool PhonePanel::statusPasses(int filter, int tileStatus)
{
    return DeviceFilters::statusPasses(filter, tileStatus);
}

bool PhonePanel::groupPasses(const QString& groupFilter, const QString& group)
{
    return DeviceFilters::groupPasses(DeviceFilters::groupList(groupFilter), group);
}

PhonePanel::PhonePanel(QWidget* parent) : QGraphicsView(parent)
{
    scene_.setStickyFocus(true);
    // Without an index the scene has nothing to rebuild when a layout moves many tiles; item
    // lookups scan the list instead.
    scene_.setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(&scene_);
    setMouseTracking(true);
    setDragMode(QGraphicsView::RubberBandDrag);
    setRubberBandSelectionMode(Qt::IntersectsItemShape);
    setBackgroundBrush(QColor(ColorBackground));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    installEventFilter(this); // the paste shortcut of direct operation
    // A tile's new frame repaints exactly its picture area, which the tile then draws alone.
    setOptimizationFlag(QGraphicsView::DontAdjustForAntialiasing);
    relayoutTimer.setSingleShot(true);
    connect(&relayoutTimer, &QTimer::timeout, this, &PhonePanel::relayout);
    connect(&heartbeatTimer, &QTimer::timeout, this, &PhonePanel::heartbeat);
    heartbeatTimer.start(1500);
    // A phone has at most one sending task at a time, so five threads serve up to five phones at
    // once and keep each one's order.
    sharedMessagePool()->setMaxThreadCount(5);
    initPlayerRuntimeOnce();
}

PhonePanel::~PhonePanel()
{
    QMutexLocker lock(&tilesMutex);
    // A scene deletes the items it still holds. Taking the tiles out first leaves their shared
    // pointers as the sole owners and avoids a double delete.
    for (const auto& tile : qAsConst(tiles))
        scene_.removeItem(tile.get());
    tiles.clear();
}

std::shared_ptr<Phone> PhonePanel::addPhone(const QString& id, int order, const QString& name, const QString& group,
                                            int indexID, const QRectF& rect)
{
    auto tile = Phone::create(order, id, name, group, indexID, rect);
    {
        QMutexLocker lock(&tilesMutex);
        scene_.addItem(tile.get());
        tiles.append(tile);
    }
    tile->setControlRender(controlRender);
    tile->setWallView(this);
    connect(tile.get(), &Phone::beSettedSelected, this, &PhonePanel::itemSelectedChanged, Qt::UniqueConnection);
    // Queued, so a change to a tile reaches the panel in its own thread, where relayoutTimer has
    // to be started.
    connect(tile.get(), &Phone::updateSortReq, this, &PhonePanel::requestRelayout, Qt::QueuedConnection);
    // While tiles are added without a pause, each request restarts the timer and no layout would
    // happen; this forces one now and then.
    if (++addedTileCount % 8888 == 0)
        relayout();
    else
        requestRelayout();
    return tile;
}

bool PhonePanel::hasPhone(const QString& id)
{
    return bool(findPhone(id));
}

std::shared_ptr<Phone> PhonePanel::findPhone(const QString& id)
{
    QMutexLocker lock(&tilesMutex);
    const auto found = std::find_if(tiles.cbegin(), tiles.cend(), [&id](const auto& tile) { return tile->id() == id; });
    // The caller gets a shared pointer, so the tile stays valid even if it is removed right
    // afterwards.
    return found == tiles.cend() ? nullptr : *found;
}

void PhonePanel::removePhone(const QString& id)
{
    QVector<std::shared_ptr<Phone>> removed;
    {
        QMutexLocker lock(&tilesMutex);
        for (auto it = tiles.begin(); it != tiles.end();) {
            if ((*it)->id() == id) {
                scene_.removeItem(it->get());
                // Held here so that the tile is not destroyed while tilesMutex is locked;
                // forgetTile also runs after the lock is released.
                removed.append(*it);
                it = tiles.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& tile : qAsConst(removed))
        forgetTile(tile.get());
    requestRelayout();
}

QVector<std::shared_ptr<Phone>> PhonePanel::phones()
{
    QMutexLocker lock(&tilesMutex);
    // The copy shares ownership of the tiles, so a caller can go through them while others are
    // added or removed.
    return tiles;
}

int PhonePanel::getViewItemsCount()
{
    QMutexLocker lock(&tilesMutex);
    return int(std::count_if(tiles.cbegin(), tiles.cend(), [](const auto& tile) { return tile->isInVisibleArea(); }));
}

void PhonePanel::setZoom(int zoom)
{
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    requestRelayout();
}

void PhonePanel::setSortType(int type)
{
    if (type == sortType)
        return;
    sortType = type;
    requestRelayout();
}

void PhonePanel::setFilterVipType(int type)
{
    if (type == filterVipType)
        return;
    filterVipType = type;
    requestRelayout();
}

void PhonePanel::setStatus(int status)
{
    statusFilter = status;
    requestRelayout();
}

void PhonePanel::setGroupFilter(QString groups)
{
    groupFilter = groups;
    requestRelayout();
}

void PhonePanel::setSearchText(QString text)
{
    if (text == searchText)
        return;
    searchText = text;
    requestRelayout();
}

void PhonePanel::setOnlySelected(bool only)
{
    // Set even when the filter itself does not change, so tracking matches the last call.
    setMouseTracking(!only);
    if (only == onlySelected_)
        return;
    onlySelected_ = only;
    requestRelayout();
}

void PhonePanel::setHorizon(bool horizon)
{
    if (horizon == horizon_)
        return;
    horizon_ = horizon;
    requestRelayout();
    emit horizonChanged(horizon);
}

void PhonePanel::setClockwise(int clockwise)
{
    if (clockwise == clockwise_)
        return;
    clockwise_ = clockwise;
    // A turn of 90 or 270 lays the tiles flat; 0 and 180 leave them upright.
    horizon_ = clockwise % 180 != 0;
    // relayout passes the turn on to the tiles only when a refresh is pending.
    refreshPending = true;
    requestRelayout();
}

void PhonePanel::setTrans2(bool k)
{
    trans2 = k;
    refreshScreen();
}

void PhonePanel::setDisplayInput(bool k)
{
    displayInput = k;
    refreshScreen();
}

void PhonePanel::refreshScreen()
{
    refreshPending = true;
    requestRelayout();
}

void PhonePanel::itemSelectedChanged()
{
    // Selection decides which tiles are shown only under this filter; otherwise the layout stays
    // as it is.
    if (onlySelected_)
        requestRelayout();
}

void PhonePanel::wheelEventSlot(QWheelEvent* event)
{
    QGraphicsView::wheelEvent(event);
}

void PhonePanel::requestRelayout()
{
    QMutexLocker lock(&relayoutMutex);
    if (relayoutPending)
        relayoutTimer.stop();
    // Each call starts the 100 ms again, so ten changes in quick succession lead to one layout
    // after the last of them.
    relayoutTimer.start(100);
    relayoutPending = true;
}

void PhonePanel::sortTiles()
{
    // Other threads look tiles up while the GUI thread re-sorts: both under the same lock.
    QMutexLocker lock(&tilesMutex);
    const int type = sortType;
    std::sort(tiles.begin(), tiles.end(), [type](const auto& a, const auto& b) { return tileBefore(type, a, b); });
}

bool PhonePanel::passesFilters(Phone& tile) const
{
    if (!groupPasses(groupFilter, tile.group()) || !statusPasses(statusFilter, tile.getStatus()))
        return false;
    // The text may match the id or the name; an empty search lets every tile through.
    if (!searchText.isEmpty() && !tile.id().contains(searchText) && !tile.name().contains(searchText))
        return false;
    return !onlySelected_ || tile.isSelected();
}

bool PhonePanel::showsTile(Phone& tile) const
{
    // Must agree with the checks in relayout: gridForShown counts with this, and a different count
    // could reserve width for a scroll bar wrongly.
    return tile.getOnOff() && !tile.getDevOffline()
        && DeviceFilters::productPasses(filterVipType, tile.getVipType(), tile.getCustomTypeID()) && passesFilters(tile);
}

PhonePanel::Grid PhonePanel::gridForShown()
{
    const Grid full = gridFor(width(), zoom_, horizon_);
    const int shown = int(std::count_if(tiles.cbegin(), tiles.cend(), [this](const auto& tile) { return showsTile(*tile); }));
    // Rounds up: 10 tiles in 9 columns need 2 rows. With tiles 191 high that takes 2 * 201 = 402
    // of the wall's height.
    const int rows = (shown + full.columns - 1) / full.columns;
    if (rows * (full.tile.height() + 10) <= height() - 2 * frameWidth())
        return full;
    // Taller than the wall: its scroll bar takes that much width, and the last column stays clear of it.
    return gridFor(width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this), zoom_, horizon_);
}

void PhonePanel::hideFiltered(Phone& tile)
{
    tile.pSetVisable(false);
    // After the tile is hidden, this call runs updateScreenCast, which can then pause a stream
    // nobody sees.
    tile.setZoomQuality(zoom_);
}

void PhonePanel::relayout()
{
    {
        QMutexLocker lock(&relayoutMutex);
        relayoutTimer.stop();
        // Cleared before the work starts, so a change made during the layout asks for another one.
        relayoutPending = false;
    }
    sortTiles();
    const bool refresh = refreshPending;
    // Taken and cleared together, so a refresh serves one layout and a later request is kept for
    // the next.
    refreshPending = false;
    const Grid grid = gridForShown();
    columns_ = grid.columns;
    qreal x = 0;
    qreal rowY = 0;
    qreal rowTallest = 0;
    int shown = 0;
    QRectF shownArea;
    // Goes over a copy taken after sorting, so tilesMutex is not held while tiles emit signals or
    // lock their own mutex.
    for (const auto& tile : phones()) {
        tile->setTrans2(trans2);
        tile->setDisplayInput(displayInput);
        if (!tile->getOnOff() || tile->getDevOffline()) {
            tile->pSetVisable(false);
            continue;
        }
        if (refresh)
            emit tile->refreshScreenReq();
        if (!DeviceFilters::productPasses(filterVipType, tile->getVipType(), tile->getCustomTypeID())) {
            tile->pSetVisable(false);
            continue;
        }
        if (!passesFilters(*tile)) {
            hideFiltered(*tile);
            continue;
        }
        tile->pSetVisable(true);
        ++shown;
        // A phone in control keeps its own turn until a refresh finds it back on the wall.
        if (refresh && !tile->isInControl())
            tile->setClockwise(clockwise_);
        // Size and position come before setZoomQuality, which checks whether the tile lies in the
        // visible part of the wall and pauses or resumes its stream accordingly.
        tile->setTileRect(QRectF(QPointF(0, 0), grid.tile));
        tile->setPos(x, rowY);
        tile->setZoomQuality(zoom_);
        shownArea |= tile->sceneBoundingRect();
        rowTallest = std::max(rowTallest, tile->boundingRect().height());
        x += tile->boundingRect().width() + grid.gap;
        // Counts shown tiles only, so hidden ones leave no holes. With 3 columns a new row starts
        // after the 3rd and the 6th.
        if (shown % grid.columns == 0) {
            rowY += rowTallest + 10;
            rowTallest = 0;
            x = 0;
        }
    }
    scene_.setSceneRect(shownArea); // the scroll range follows what is shown
    viewport()->update();
    emit displayCorver(shown == 0);
    emit ViewItemsCountChanged();
    followFloatTile();
}

void PhonePanel::heartbeat()
{
    for (const auto& tile : phones()) {
        // The order of the tests matters: a cloud phone that is switched on gets its heartbeat
        // without a look at the device's offline flag.
        if (!tile->getOnOff())
            tile->pSetVisable(false);
        else if (tile->isCloudPhone())
            tile->msg_heart();
        else if (tile->getDevOffline())
            tile->pSetVisable(false);
    }
}

void PhonePanel::wheelEvent(QWheelEvent* event)
{
    // Direct operation of a phone has the first claim on the wheel; scrolling and scaling get what
    // it does not take.
    if (directWheel(event))
        return;
    if (event->modifiers() == Qt::NoModifier) {
        QGraphicsView::wheelEvent(event);
        return;
    }
    // A usual wheel step of 120 gives an exponent of 1 and so a factor of 1.125; turning back by
    // the same amount undoes it exactly in principle, since the exponent changes sign.
    const qreal factor = std::pow(1.125, event->angleDelta().y() * 0.125 / 15);
    scale(factor, factor);
}

void PhonePanel::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // The number of columns and the gaps depend on the width; while a window is being dragged, the
    // timer delays the layout until the resizing pauses.
    requestRelayout();
    floatUpdatePending = true;
}

bool PhonePanel::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::UpdateRequest)
        return true;
    return QGraphicsView::viewportEvent(event);
}
