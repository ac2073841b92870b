/*
 * Computes positions for two floating widgets without moving them. Both strip functions leave the
 * limits to clampInside(), while the badge is capped here.
 */
#include "stripfollow.h"

#include "screenplacement.h"

#include <QtGlobal>

namespace {

const QPoint badgeOffset(15, 10);

} // namespace

QPoint followWindowMove(QPoint stripPos, QSize stripSize, QPoint oldWindowPos, QPoint newWindowPos, QRect screen)
{
    return clampInside(QRect(stripPos + newWindowPos - oldWindowPos, stripSize), screen);
}

QPoint placeStripAtTile(QPoint tileCorner, QSize stripSize, QRect desktop)
{
    return clampInside(QRect(tileCorner, stripSize), desktop);
}

QPoint placeBadgeAtPointer(QPoint pointer, QSize badgeSize, QSize wallSize)
{
    const QPoint place = pointer + badgeOffset;
    // With an 800x600 wall, a 40x20 badge and the pointer at (790, 300), the offset gives (805,
    // 310) and the cap (760, 310).
    return {qMin(place.x(), wallSize.width() - badgeSize.width()),
            qMin(place.y(), wallSize.height() - badgeSize.height())};
}
