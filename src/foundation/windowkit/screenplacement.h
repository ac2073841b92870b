#pragma once
// Where a window placed beside another window, a button or the pointer goes: inside the available geometry of
// its screen (the screen less its panels), so that no part of it is out of reach.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// `wanted` is the window's geometry beside `anchor`, the window, button or point it goes with (a point is an
// empty rectangle at it). On an axis where `wanted` lies wholly after the anchor and runs past the end of
// `available`, or wholly before it and starts ahead of `available`, it goes to the anchor's other side. Then it
// is clamped inside `available`. Returns the top-left corner.
QPoint placeBeside(const QRect& wanted, const QRect& anchor, const QRect& available);

// The top-left corner of `wanted` moved the least to lie inside `available`; a window larger than `available`
// keeps its top-left corner inside.
QPoint clampInside(const QRect& wanted, const QRect& available);

// GUI thread: the available geometry of the screen that holds `point`, or of the primary screen when none does.
QRect availableGeometryAt(const QPoint& point);

// GUI thread: `wanted` beside `anchor` on the screen that holds the anchor's centre.
QPoint placeBesideOnScreen(const QRect& wanted, const QRect& anchor);

// GUI thread: the top-left corner of a window of `size` opened at the pointer: below and right of it, above or
// left of it where there is no room, on the pointer's screen.
QPoint placeAtPointer(const QSize& size);

// GUI thread: moves the window `window` to `wanted` (its frame's top-left corner), or the least from there
// that puts it wholly on the available area of the screen it would be on.
void moveOnScreen(QWidget* window, const QPoint& wanted);

// `wanted`, or as much of it as fits `available` on each side with `frame` (what a window manager's frame adds
// to the window's size) around it.
QSize fittedSize(const QSize& wanted, const QSize& frame, const QRect& available);

// GUI thread: the available geometry of the screen `window` lands on: the one it is on once shown; before, the
// one of the window it opens over, or the one holding its own geometry's centre.
QRect landingArea(const QWidget* window);

// GUI thread: resizes `window` to `wanted`, or as much of it as the available geometry it lands on holds. Its
// contents (a web page, a list) scroll in what they are given.
void resizeOnScreen(QWidget* window, const QSize& wanted);

// The top-left corner that centres a window of `size` on `area` (the virtual desktop, a screen).
QPoint centredOn(const QRect& area, const QSize& size);

// GUI thread: where `widget` is on the screen: a window's own geometry (also while it is hidden), a child's
// rectangle mapped through its parents.
QRect screenRect(const QWidget* widget);
