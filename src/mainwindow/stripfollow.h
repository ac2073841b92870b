#pragma once
// Where the floating tool strip and the count badge go: the strip beside the selected tile and, when the main
// window moves, with the window; the badge beside the pointer over the wall.

#include <QPoint>
#include <QRect>
#include <QSize>

// The strip keeps its offset to the window and stays inside `screen`, its screen's available geometry.
QPoint followWindowMove(QPoint stripPos, QSize stripSize, QPoint oldWindowPos, QPoint newWindowPos, QRect screen);

// `tileCorner`: the selected tile's bottom-left corner on the screen. The strip stays inside `desktop`, the
// available geometry of the tile's screen.
QPoint placeStripAtTile(QPoint tileCorner, QSize stripSize, QRect desktop);

// In the wall's coordinates: 15 px right of and 10 px below the pointer, pushed back inside the wall at its
// right and bottom edges.
QPoint placeBadgeAtPointer(QPoint pointer, QSize badgeSize, QSize wallSize);
