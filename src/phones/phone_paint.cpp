/*
 * Draws a tile and keeps its size, hover and selection state. paint leads to drawStatePicture,
 * which picks one state picture by priority and puts the phone's picture on top. Painting also
 * changes state: it can hide the picture, select the tile and emit selectedChanged. setTileRect
 * must run before the new size counts, since rect is a copy taken from the context in
 * buildStatePictures.
 */
#include "phone.h"

#include "theme.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

QRectF Phone::boundingRect() const
{
    return rect;
}

QPainterPath Phone::shape() const
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

void Phone::setTileRect(const QRectF& r)
{
    // Only the size matters here: the tile's place on the wall is set with setPos.
    if (r.size() == ctx->rect.size())
        return;
    // The scene must hear of the change while boundingRect still returns the old rectangle, or it
    // would leave remains of the old tile.
    prepareGeometryChange();
    ctx->rect = r;
    buildStatePictures();
}

void Phone::buildStatePictures()
{
    QMutexLocker lock(&tileMutex);
    rect = ctx->rect;
    statePictures.reset(rect.size(), order_, ctx->name);
    // A picture still being scaled for the old area no longer fits after this, and pictureScaled
    // drops it.
    picture.setArea(TileStatePictures::layoutFor(rect.size()).area);
}

Phone::StatePicture Phone::currentStatePicture(bool selected)
{
    // The order is the priority: status 0x30 has both bits and shows Maintenance, even for a phone
    // in control.
    if (status_ & 0x10)
        return Maintenance;
    if (status_ & 0x20)
        return Exchanging;
    if (picture.isHidden() && ctx->state.streamLost)
        return StreamLost;
    if (isInControl())
        return UnderControl;
    if (selected)
        return Selected;
    return hover ? Hovered : Normal;
}

void Phone::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    Q_UNUSED(widget)
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    drawStatePicture(painter, option->state, option->exposedRect);
    painter->restore();
}

void Phone::announceSelected(bool selected)
{
    cachedSelected = selected;
    emit selectedChanged(selected);
}

void Phone::drawStatePicture(QPainter* painter, QStyle::State state, const QRectF& exposed)
{
    const bool selected = state & QStyle::State_Selected;
    if (isInControl() && !picture.isHidden())
        picture.hide();
    // Selection changes are noticed here, by comparing with the last announced value.
    if (selected != cachedSelected && !ctx->state.inControl)
        announceSelected(selected);
    const StatePicture chosen = currentStatePicture(selected);
    if ((chosen == Maintenance || chosen == Exchanging) && !picture.isHidden())
        picture.hide();
    // A phone in control is kept selected. Once both flags are true, further paints emit nothing.
    if (chosen == UnderControl && (!isSelected() || !cachedSelected)) {
        setSelected(true);
        announceSelected(true);
    }
    // A new frame repaints only the picture area: when the picture covers it, the state picture stays as drawn.
    const bool pictureCovers = !picture.isHidden() && picture.hasImage() && picture.viewportRect().size() == picture.area().size();
    // A hover update exposes the whole tile and so draws the state picture too; a new frame
    // exposes the picture area alone.
    if (!pictureCovers || !QRectF(picture.area()).contains(exposed))
        statePictures.draw(*painter, TileStatePictures::State(chosen));
    picture.paint(*painter);
    if (pictureIsNew && !picture.isHidden()) {
        pictureIsNew = false;
        ++paintedPictures_;
    }
}

void Phone::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    Q_UNUSED(event)
    hover = true;
    update(rect);
}

void Phone::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    Q_UNUSED(event)
    hover = false;
    update(rect);
}

void Phone::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // The standard handling would clear the rest of a multiple selection, so a press on a selected
    // tile does not reach it.
    if (!isSelected())
        QGraphicsItem::mousePressEvent(event);
}

void Phone::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!isSelected())
        QGraphicsItem::mouseMoveEvent(event);
}

void Phone::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!isSelected())
        QGraphicsItem::mousePressEvent(event); // the standard press handling, as for a press
}
