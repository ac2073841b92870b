/*
 * Offers each mouse event to direct operation first and uses what it declines to select tiles. The
 * press is held by band, which sees the moves and decides at the release whether it was a click,
 * while pressedTileId ties a click to the tile it began on. While only selected tiles are shown,
 * presses, moves and releases stop before selection.
 */
#include "phonepanel.h"

#include <QMouseEvent>

Phone* PhonePanel::tileAt(const QPoint& pos) const
{
    QGraphicsItem* item = itemAt(pos);
    if (!item)
        return nullptr;
    // Looks one level up, so a hit on a tile's direct child counts as the tile; an item that is
    // not a Phone gives null.
    return dynamic_cast<Phone*>(item->parentItem() ? item->parentItem() : item);
}

void PhonePanel::clearSelected()
{
    for (QGraphicsItem* item : items())
        item->topLevelItem()->setSelected(false);
}

void PhonePanel::mousePressEvent(QMouseEvent* event)
{
    if (directPress(event))
        return;
    // The wall does not select while it shows only selected tiles.
    if (onlySelected_)
        return;
    Phone* tile = tileAt(event->pos());
    // Keeping the id instead of a pointer leaves nothing dangling if the tile goes before the
    // release.
    pressedTileId = tile ? tile->id() : QString();
    band.holdPress(event);
}

void PhonePanel::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMoveSig(event->pos());
    if (directMove(event))
        return;
    if (!onlySelected_)
        band.move(event, height(), [this](QMouseEvent* move) { QGraphicsView::mouseMoveEvent(move); });
}

void PhonePanel::mouseReleaseEvent(QMouseEvent* event)
{
    if (directRelease(event) || onlySelected_)
        return;
    QGraphicsItem* item = itemAt(event->pos());
    const auto outcome = band.release(item ? item->topLevelItem() : nullptr, [this, event](QGraphicsItem* tile) {
        return releasePendingOverItem(event, tile);
    });
    if (outcome == BandSelection::Release::Ended)
        return;
    QGraphicsView::mouseReleaseEvent(event);
    if (outcome == BandSelection::Release::ClearedSelection)
        emit clearSelectedSig();
}

bool PhonePanel::releasePendingOverItem(QMouseEvent* event, QGraphicsItem* item)
{
    if (event->button() == Qt::RightButton) {
        emit pRightClicked(item, true);
        return true;
    }
    // Pressed on one tile and released on another: no click.
    const Phone* tile = tileAt(event->pos());
    if (tile && !pressedTileId.isEmpty() && tile->id() == pressedTileId)
        item->setSelected(!item->isSelected());
    return false;
}

void PhonePanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    Phone* tile = event->button() == Qt::LeftButton ? tileAt(event->pos()) : nullptr;
    if (!tile) {
        QWidget::mouseDoubleClickEvent(event); // the scene gets no double click
        return;
    }
    if (directOp) {
        // Qt delivers the second press of a double click as this event, so it is replayed as a
        // press and release for the phone.
        mousePressEvent(event);
        mouseReleaseEvent(event);
    } else {
        tile->handToControl();
    }
    if (keepSelected && !directOp) {
        tile->pSetSelected(true);
        emit tile->selectedChanged(true);
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void PhonePanel::timerEvent(QTimerEvent* event)
{
    // Timers that band does not recognise as its own belong to the base class.
    if (!band.scrollTick(event->timerId())) {
        QGraphicsView::timerEvent(event);
        return;
    }
    emit ViewItemsCountChanged();
}
