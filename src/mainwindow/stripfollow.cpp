#include "stripfollow.h"

#include <QtGlobal>

namespace {

const QPoint badgeOffset(15, 10);

} // namespace

QPoint followWindowMove(QPoint stripPos, QSize stripSize, QPoint oldWindowPos, QPoint newWindowPos, QRect screen)
{
    const QPoint moved = stripPos + newWindowPos - oldWindowPos;
    const int x = qMin(qMax(moved.x(), screen.left()), screen.right() - stripSize.width());
    const int y = qMin(qMax(moved.y(), screen.top()), screen.bottom() - stripSize.height());
    return {x, y};
}

QPoint placeStripAtTile(QPoint tileCorner, QSize stripSize, QRect desktop)
{
    const int desktopRight = desktop.x() + desktop.width();
    const int desktopBottom = desktop.y() + desktop.height();
    const int x = qMin(tileCorner.x(), desktopRight - stripSize.width());
    const int y = qMin(tileCorner.y(), desktopBottom - stripSize.height());
    return {qMax(x, 0), qMax(y, 0)};
}

QPoint placeBadgeAtPointer(QPoint pointer, QSize badgeSize, QSize wallSize)
{
    const QPoint place = pointer + badgeOffset;
    return {qMin(place.x(), wallSize.width() - badgeSize.width()),
            qMin(place.y(), wallSize.height() - badgeSize.height())};
}
