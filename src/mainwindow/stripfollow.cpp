#include "stripfollow.h"

#include <QtGlobal>

QPoint followWindowMove(QPoint stripPos, QSize stripSize, QPoint oldWindowPos, QPoint newWindowPos, QRect screen)
{
    const QPoint moved = stripPos + newWindowPos - oldWindowPos;
    const int x = qMin(qMax(moved.x(), screen.left()), screen.right() - stripSize.width());
    const int y = qMin(qMax(moved.y(), screen.top()), screen.bottom() - stripSize.height());
    return {x, y};
}
