#pragma once
// Rubber-band selection on a graphics view, shared by the views that select items with it: a press is held
// back until the pointer has moved 10 px, so a click can be decided at the release; Ctrl makes the band toggle
// what it covers and Shift adds to the selection of the press; a drag above or below the view scrolls it.

#include <QBasicTimer>
#include <QPointF>
#include <QSet>

#include <functional>
#include <optional>

class QGraphicsItem;
class QGraphicsView;
class QMouseEvent;

class BandSelection {
public:
    // `deliverPress` hands a press to the view's own press handling (which starts its band).
    BandSelection(QGraphicsView& view, std::function<void(QMouseEvent*)> deliverPress);

    // A press that may become a band: the selection is remembered and the press held back.
    void holdPress(QMouseEvent* event);
    bool pressPending() const { return pendingPress.has_value(); }
    void dropPress() { pendingPress.reset(); }
    void deliverPendingPress();
    // A move: nothing while a held press is still a click; otherwise the held press goes to the view, then the
    // move to `viewMove` (the view's own move handling), and a drag scrolls while the pointer is above 0 or
    // below `bottom`, and applies Ctrl and Shift to what the band selected.
    void move(QMouseEvent* event, int bottom, const std::function<void(QMouseEvent*)>& viewMove);

    // A release ends the drag. A held press released over an item is a click that `click` handles, returning
    // true when the release ends there; released over empty space it goes to the view, which clears the
    // selection. The view's own release handling follows unless the release Ended.
    enum class Release { Ended, Continue, ClearedSelection };
    Release release(QGraphicsItem* item, const std::function<bool(QGraphicsItem*)>& click);

    // 0 none, 1 up, 2 down.
    int scrollDirection() const { return scrollDirection_; }
    void endDrag();

    // The scroll timer's tick, for the view's timerEvent: false when `timerId` is another timer.
    bool scrollTick(int timerId);
    // The item leaves the view: it must not be touched by a later band.
    void forget(QGraphicsItem* item) { selectionSnapshot.remove(item); }

private:
    struct PendingPress {
        QPointF pos;
        QPointF screenPos;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
    };

    bool moveLeavesClick(const QPoint& pos);
    void dragMovedTo(QMouseEvent* event, int bottom);
    void applyModifierRules();
    void setScrollDirection(int direction);

    QGraphicsView& view;
    std::function<void(QMouseEvent*)> deliverPress;
    std::optional<PendingPress> pendingPress;
    QPoint pressPos;
    bool dragging_ = false;
    Qt::KeyboardModifiers dragModifiers;
    int scrollDirection_ = 0;
    QBasicTimer scrollTimer;
    QSet<QGraphicsItem*> selectionSnapshot; // the items selected at the last press
};
