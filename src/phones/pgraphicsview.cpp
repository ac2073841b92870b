/*
 * Holds rows in a scene of its own and keeps a white marker near the lowest one, so the area to
 * scroll follows the rows. Adding, removing or moving rows updates a cached lowest top and then
 * places the marker again, which refills the cache if it was emptied. Mouse events and timer ticks
 * go to the band object first; Qt's own handling is reached through callbacks or when the band
 * leaves the event to it.
 */
#include "pgraphicsview.h"

#include "plistitem.h"

#include <QGraphicsEllipseItem>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

constexpr int headerHeight = 30;   // the owner's header above the rows
constexpr qreal rowMinWidth = 100; // narrower items are markers, not rows
constexpr qreal lowestTopFloor = 100; // the bottom marker's place without rows further down

} // namespace

PGraphicsView::PGraphicsView(QSize size, QWidget* parent)
    : QGraphicsView(parent), scene_(new QGraphicsScene(this)), fixedWidth_(size.width()), fixedHeight_(size.height())
{
    // Sticky focus lets an item keep the keyboard focus when the user presses on empty scene area.
    scene_->setStickyFocus(true);
    setScene(scene_);
    setAttribute(Qt::WA_MouseTracking);
    setDragMode(QGraphicsView::RubberBandDrag);
    setRubberBandSelectionMode(Qt::IntersectsItemShape);
    resetTransform();
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setViewportMargins(0, headerHeight, 0, 0);
    setRenderHints(renderHints() | QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    show();
    setFixedSize(size);
    // White dots at the origin and below the last row: the scene always spans from the top left past the rows.
    addMarker(QRectF(-2.5, -2.5, 5, 5));
    bottomMarker = addMarker(QRectF(100, 100, 5, 5));
    placeBottomMarker();
}

PGraphicsView::PGraphicsView(QWidget* parent) : PGraphicsView(QSize(300, 400), parent)
{
}

QGraphicsEllipseItem* PGraphicsView::addMarker(const QRectF& rect)
{
    return scene_->addEllipse(rect, QPen(Qt::white), QBrush(Qt::white));
}

QSize PGraphicsView::sizeHint() const
{
    return QSize(fixedWidth_, fixedHeight_);
}

void PGraphicsView::addItem(QGraphicsItem* item)
{
    scene_->addItem(item);
    noteAdded(item);
}

void PGraphicsView::addItemUnder(QGraphicsItem* item, QGraphicsItem* parent)
{
    // Setting the parent also brings the item into the parent's scene, so no separate scene call
    // is needed.
    item->setParentItem(parent);
    noteAdded(item);
}

void PGraphicsView::noteAdded(const QGraphicsItem* item)
{
    // While no item moved, the lowest row is the old one or the new one.
    if (lowestTop) {
        if (const auto top = wideItemTop(item); top && *top > *lowestTop)
            lowestTop = top;
    }
    placeBottomMarker();
}

void PGraphicsView::rowsShifted(qreal lowestMovedTop)
{
    // The value only grows here: rows that moved up leave it as it was. An empty value stays empty
    // and is measured by the next call.
    if (lowestTop)
        lowestTop = qMax(*lowestTop, lowestMovedTop);
    placeBottomMarker();
}

void PGraphicsView::rowsMeasured(qreal lowestRowTop)
{
    lowestTop = qMax(lowestTopFloor, lowestRowTop);
    placeBottomMarker();
}

void PGraphicsView::removeItem(QGraphicsItem* item)
{
    // Read before the removal, because a child item loses its parent there and with it its place
    // in the scene.
    const std::optional<qreal> top = wideItemTop(item);
    scene_->removeItem(item);
    band.forget(item);
    // Only the lowest row takes the measure with it; measuring means walking every item.
    if (lowestTop && top && *top >= *lowestTop)
        lowestTop.reset();
    placeBottomMarker();
}

std::optional<qreal> PGraphicsView::wideItemTop(const QGraphicsItem* item)
{
    // Scene coordinates make the tops of child rows and top-level rows comparable.
    const QRectF bounds = item->sceneBoundingRect();
    if (bounds.width() > rowMinWidth)
        return bounds.top();
    return std::nullopt;
}

void PGraphicsView::placeBottomMarker()
{
    if (!lowestTop) {
        qreal y = lowestTopFloor;
        for (const QGraphicsItem* item : scene_->items()) {
            if (const auto top = wideItemTop(item); top && *top > y)
                y = *top;
        }
        lowestTop = y;
    }
    // The marker's own rect starts at (100, 100), which adds to this position. In a view 400 high,
    // a lowest top of 500 gives max(450, 250) = 450, so the dot is drawn at 550; without rows
    // max(50, 250) = 250 puts it at 350.
    bottomMarker->setPos(220, qMax(*lowestTop - 50, qreal(fixedHeight_ - 150)));
}

void PGraphicsView::setWidth(int width)
{
    fixedWidth_ = width;
    setFixedSize(fixedWidth_, fixedHeight_);
}

void PGraphicsView::setHeight(int height)
{
    fixedHeight_ = height;
    setFixedSize(fixedWidth_, fixedHeight_);
}

void PGraphicsView::mousePressEvent(QMouseEvent* event)
{
    band.holdPress(event);
}

void PGraphicsView::mouseMoveEvent(QMouseEvent* event)
{
    band.move(event, fixedHeight_, [this](QMouseEvent* move) { QGraphicsView::mouseMoveEvent(move); });
}

void PGraphicsView::mouseReleaseEvent(QMouseEvent* event)
{
    const auto outcome = band.release(itemAt(event->pos()),
                                      [this, event](QGraphicsItem* item) { return releaseOverItem(item, event); });
    if (outcome == BandSelection::Release::Ended)
        return;
    // Qt finishes the release before the signal goes out, so receivers run after its handling.
    QGraphicsView::mouseReleaseEvent(event);
    if (outcome == BandSelection::Release::ClearedSelection)
        emit clearSelectedSig();
}

bool PGraphicsView::releaseOverItem(QGraphicsItem* item, QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        emit pRightClicked(item, false);
        return true;
    }
    if (auto* row = qgraphicsitem_cast<PListItem*>(item)) {
        // The row's boundingRect is taken as scene coordinates: a click at (40, 260) on a row
        // whose rect starts at (0, 250) becomes (40, 10).
        const QPointF inRow = mapToScene(event->pos()) - row->boundingRect().topLeft();
        if (row->clicked(inRow.toPoint()))
            return true;
    }
    // The markers are not selectable, so this has no effect on them.
    item->setSelected(!item->isSelected());
    return false;
}

void PGraphicsView::timerEvent(QTimerEvent* event)
{
    if (!band.scrollTick(event->timerId()))
        QGraphicsView::timerEvent(event);
}
