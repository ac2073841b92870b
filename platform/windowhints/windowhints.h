#pragma once
// What the window system is told of a shown top-level window where Qt tells it only when it maps the window, or
// not at all.

class QPoint;
class QRect;
class QWindow;

// Names `owner` (null: none) as the window that shown `window` belongs to. Qt names a dialog's transient parent
// when it maps it; a change while it is shown reaches the window manager only through this. Does nothing where
// the window system is not X11.
void nameShownWindowOwner(QWindow* window, QWindow* owner);

// Sets or clears the urgency hint of shown `window` (WM_HINTS): task bars and pagers mark it until the user turns
// to it. Qt's alert() asks through the window manager's state only, which some window managers do not show.
// Does nothing where the window system is not X11.
void setUrgent(QWindow* window, bool urgent);

// Asks the window manager to keep shown `window` in the layer of windows kept on top (_NET_WM_STATE_ABOVE), or
// no longer. Does nothing where the window system is not X11.
void keepAbove(QWindow* window, bool above);

// Whether the keyboard goes to a window of another program, one the window manager manages (a window manager's own
// window, or none, is no program the user types in). False where the window system is not X11.
bool keyboardInAnotherProgram();

// Where the X server shows `window` now, with the frame a window manager put around it, in Qt's units: Qt learns
// of a window manager's placement only later. Invalid without a native window, or where the window system is not
// X11.
QRect frameOnScreen(QWindow* window);

// GUI thread: a rectangle of the window system's pixels (X root coordinates) in Qt's device-independent units,
// and a point back. They differ where Qt scales (a high-dpi screen, QT_SCALE_FACTOR): each screen keeps its
// top-left corner in both, and its pixels count 1/devicePixelRatio each in Qt's units.
QRect fromScreenPixels(const QRect& pixels);
QPoint toScreenPixels(const QPoint& point);
