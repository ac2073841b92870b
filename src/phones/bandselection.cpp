/*
 * Stands between a view's mouse events and its own handling, and decides late whether a press is a
 * click or a drag. holdPress() stores the press; move() hands it on once the pointer has gone far
 * enough, and release() settles what is still held. The selection remembered at the press is the
 * base for the Ctrl and Shift rules. The scroll timer runs on the view, whose timerEvent has to
 * pass its ticks to scrollTick().
 */
#include "bandselection.h"

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QScrollBar>

namespace {

constexpr int dragThreshold = 10;      // Manhattan px before a press becomes a rubber band
constexpr int scrollStep = 5;          // px per tick
constexpr int scrollInterval = 10;     // ms

} // namespace

BandSelection::BandSelection(QGraphicsView& view, std::function<void(QMouseEvent*)> deliverPress)
    : view(view), deliverPress(std::move(deliverPress))
{
}

void BandSelection::holdPress(QMouseEvent* event)
{
    dragging_ = true;
    // Taken before the view sees the press, because its own handling may clear the selection.
    selectionSnapshot.clear();
    if (QGraphicsScene* scene = view.scene()) {
        for (QGraphicsItem* item : scene->selectedItems())
            selectionSnapshot.insert(item);
    }
    // The fields are copied since the event does not outlive its handler.
    pendingPress = PendingPress{event->localPos(), event->screenPos(), event->button(), event->buttons(),
                                event->modifiers()};
    pressPos = event->pos();
}

// Needs a held press. It is cleared before the call, so pressPending() is already false while the
// view handles it.
void BandSelection::deliverPendingPress()
{
    QMouseEvent press(QEvent::MouseButtonPress, pendingPress->pos, pendingPress->screenPos, pendingPress->button,
                      pendingPress->buttons, pendingPress->modifiers);
    pendingPress.reset();
    deliverPress(&press);
}

void BandSelection::move(QMouseEvent* event, int bottom, const std::function<void(QMouseEvent*)>& viewMove)
{
    if (!moveLeavesClick(event->pos()))
        return;
    if (dragging_)
        dragMovedTo(event, bottom);
    // The view updates band and selection first; the modifier rules then correct the result, so
    // they have to come after it.
    viewMove(event);
    applyModifierRules();
}

bool BandSelection::moveLeavesClick(const QPoint& pos)
{
    if (!pendingPress)
        return true;
    // An offset of (6, 3) counts 9 and is still a click; (6, 4) counts 10 and starts the band.
    if ((pos - pressPos).manhattanLength() < dragThreshold)
        return false;
    deliverPendingPress();
    return true;
}

void BandSelection::dragMovedTo(QMouseEvent* event, int bottom)
{
    dragModifiers = event->modifiers();
    const int y = event->pos().y();
    setScrollDirection(y < 0 ? 1 : (y > bottom ? 2 : 0));
}

void BandSelection::setScrollDirection(int direction)
{
    // Repeated moves outside the view must not restart the timer, or it might never fire. A jump
    // from up to down keeps it running.
    if (direction == scrollDirection_)
        return;
    scrollDirection_ = direction;
    if (direction == 0)
        scrollTimer.stop();
    else if (!scrollTimer.isActive())
        scrollTimer.start(scrollInterval, Qt::CoarseTimer, &view);
}

void BandSelection::applyModifierRules()
{
    // Only a running band has a rectangle to apply them to.
    if (!dragging_ || view.rubberBandRect().isEmpty())
        return;
    // The comparison is exact, so Ctrl and Shift together apply neither rule.
    if (dragModifiers == Qt::ControlModifier) {
        const QRectF band = view.mapToScene(view.rubberBandRect()).boundingRect();
        const auto covered = view.scene()->items(band, Qt::IntersectsItemShape, Qt::DescendingOrder,
                                                 view.viewportTransform());
        // Judged by the snapshot and not by the current state; otherwise each further move would
        // flip the covered items again.
        for (QGraphicsItem* item : covered)
            item->setSelected(!selectionSnapshot.contains(item));
    } else if (dragModifiers == Qt::ShiftModifier) {
        for (QGraphicsItem* item : qAsConst(selectionSnapshot))
            item->setSelected(true);
    }
}

BandSelection::Release BandSelection::release(QGraphicsItem* item, const std::function<bool(QGraphicsItem*)>& click)
{
    Release outcome = Release::Continue;
    if (pendingPress && !item) {
        deliverPendingPress();
        outcome = Release::ClearedSelection;
    } else if (pendingPress) {
        pendingPress.reset();
        // When the handler returns false the view still gets the release, though it never saw the
        // press.
        if (click(item))
            outcome = Release::Ended;
    }
    endDrag();
    return outcome;
}

void BandSelection::endDrag()
{
    dragging_ = false;
    dragModifiers = Qt::NoModifier;
    setScrollDirection(0);
}

bool BandSelection::scrollTick(int timerId)
{
    if (timerId != scrollTimer.timerId())
        return false;
    QScrollBar* bar = view.verticalScrollBar();
    if (scrollDirection_ != 0)
        bar->setValue(bar->value() + (scrollDirection_ == 1 ? -scrollStep : scrollStep));
    return true;
}
