#pragma once
// Where the X server shows a window, as the user sees it: the rectangle on the root window of the top-level X
// window that holds it, which is the window manager's frame where one took the window in. A widget's own
// geometry is only what Qt last asked for or was told. Tests using it link orv_screenframe.

#include "sanitizerwaits.h"

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace screenframe {

// Rectangles and points are in Qt's units, as a widget's geometry is (windowhints.h converts the X server's
// pixels where Qt scales); the failure messages give the X server's own figures.

// Invalid while the X server does not show the window. A window manager takes a new window in by steps (the
// window unframed at its own size, then in a frame of 1x1, then the frame placed and mapped): only the last is
// where the user sees it, and a wait that took an earlier one for it would see it change again.
QRect shownAt(const QWidget* widget);

// Whether the X server shows `widget`'s window (its frame, where a window manager took it in). Qt's isVisible()
// is only what the client asked for: a window manager carries out a show or a hide later.
bool isShown(const QWidget* widget);

// Whether the X server stacks `upper`'s window (or the frame a window manager put around it) above `lower`'s:
// the order of the root window's children, bottom to top, which is what the user sees.
bool stackedAbove(const QWidget* upper, const QWidget* lower);
// Whether, within `timeoutMs`, `upper` comes to lie above `lower` and is still there at the next looks: a
// window moved from one layer to another may lie below for a moment while the window manager restacks it.
bool settlesStackedAbove(const QWidget* upper, const QWidget* lower, int timeoutMs);

// Whether a click at the global point `at` lands in `widget`'s window: no other window lies above it there.
bool receivesAt(const QWidget* widget, QPoint at);

// The shown windows from the bottom of the stack to its top, each by its title, X window and geometry, for a
// failure's message.
QString stacking();
// `widget`'s X window and those that hold it up to the root window's child, each with its geometry and state,
// for a failure's message.
QString ancestry(const QWidget* widget);

// Whether the X server sends the keyboard to `widget`'s window (or to the X window `window`, another program's).
bool hasKeyboard(const QWidget* widget);
bool hasKeyboard(unsigned long window);
// The window the X server sends the keyboard to, by its title, for a failure's message.
QString keyboardAt();

// Whether `widget`'s window asks for the user's attention through its urgency hint (WM_HINTS).
bool isUrgent(const QWidget* widget);

// Once the X server has told the client of what it did with the windows, paints every shown window as it is
// now: a picture of the screen taken next shows them so, not half-way through a resize or a turn.
void paintAsShown();

// Whether a window manager runs beside the X server (scripts/with-xvfb.sh, ORV_WM): only one minimises, keeps
// workspaces and gives the keyboard back to a window when a box over it closes.
inline bool underWindowManager()
{
    return !qEnvironmentVariableIsEmpty("ORV_WM");
}

// The area windows may take: the screen less its panels.
inline QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Whether sizes `a` and `b` in Qt's units are one size on the X server: where Qt's factor is not whole (a
// screen's dpi is rarely exactly twice 96), every conversion from the X server's pixels rounds, by up to one unit.
inline bool sameSize(QSize a, QSize b)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    const int slack = ratio == qRound(ratio) ? 0 : 1;
    return qAbs(a.width() - b.width()) <= slack && qAbs(a.height() - b.height()) <= slack;
}

// Whether rectangles `a` and `b` in Qt's units are one place on the X server (see sameSize).
inline bool samePlace(QRect a, QRect b)
{
    return sameSize(a.size(), b.size()) && sameSize(QSize(a.x(), a.y()), QSize(b.x(), b.y()));
}

// On one axis: `start` and `length` of a window on an area from `first` of `room`: wholly on it, or, longer
// than it, starting at its start.
inline bool onAxis(int start, int length, int first, int room)
{
    return length <= room ? start >= first && start + length <= first + room : start == first;
}

// The area windows may take on the screen that holds `point` (the primary screen's when none does).
inline QRect availableAt(QPoint point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    return (screen ? screen : QGuiApplication::primaryScreen())->availableGeometry();
}

// Empty when `widget`'s window is shown wholly on the available area of its screen (on a side longer than the
// area, from its start); else where it is. A window the X server does not show yet counts as off screen: a
// window manager may hold a new window in a frame of its own at the corner until it has placed it.
inline QString offScreen(const QWidget* widget)
{
    const QRect shown = shownAt(widget);
    const QRect area = availableAt(shown.center());
    const bool mapped = isShown(widget);
    if (mapped && shown.isValid() && onAxis(shown.x(), shown.width(), area.x(), area.width())
        && onAxis(shown.y(), shown.height(), area.y(), area.height()))
        return QString();
    return QStringLiteral("%1%10 at (%2,%3) %4x%5, the screen's area (%6,%7) %8x%9")
        .arg(QString::fromLatin1(widget->window()->metaObject()->className()))
        .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
        .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height())
        .arg(mapped ? QString() : QStringLiteral(" (not shown)"));
}

} // namespace screenframe

// Waits, as long as a window manager on a busy machine may take to map and place it, until `widget`'s window is
// shown wholly on screen.
#define QTRY_VERIFY_ON_SCREEN(widget)                                                                              \
    QTRY_COMPARE_WITH_TIMEOUT(screenframe::offScreen(widget), QString(), 20000 * sanitizerSlowdown)

// Waits, as long as a window manager may take to stack them, until `upper`'s window lies above `lower`'s and
// stays there; on failure, says how the windows are stacked.
#define QTRY_VERIFY_STACKED_ABOVE(upper, lower)                                                                    \
    QVERIFY2(screenframe::settlesStackedAbove(upper, lower, 20000 * sanitizerSlowdown),                           \
             qPrintable(QStringLiteral("\"%1\" above \"%2\": %3")                                                     \
                            .arg((upper)->window()->windowTitle(), (lower)->window()->windowTitle(),                  \
                                 screenframe::stacking())))
