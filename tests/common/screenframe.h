#pragma once
// Where the X server shows a window, as the user sees it: the rectangle on the root window of the top-level X
// window that holds it, which is the window manager's frame where one took the window in. A widget's own
// geometry is only what Qt last asked for or was told. Tests using it link orv_screenframe.

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace screenframe {

// Invalid while the window has no X window.
QRect shownAt(const QWidget* widget);

// Once the X server has told the client of what it did with the windows, paints every shown window as it is
// now: a picture of the screen taken next shows them so, not half-way through a resize or a turn.
void paintAsShown();

// The area windows may take: the screen less its panels.
inline QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// On one axis: `start` and `length` of a window on an area from `first` of `room`: wholly on it, or, longer
// than it, starting at its start.
inline bool onAxis(int start, int length, int first, int room)
{
    return length <= room ? start >= first && start + length <= first + room : start == first;
}

// Empty when `widget`'s window is shown wholly on the available area (on a side longer than the area, from its
// start); else where it is.
inline QString offScreen(const QWidget* widget)
{
    const QRect shown = shownAt(widget);
    const QRect area = available();
    if (shown.isValid() && onAxis(shown.x(), shown.width(), area.x(), area.width())
        && onAxis(shown.y(), shown.height(), area.y(), area.height()))
        return QString();
    return QStringLiteral("%1 at (%2,%3) %4x%5, the screen's area (%6,%7) %8x%9")
        .arg(QString::fromLatin1(widget->window()->metaObject()->className()))
        .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())
        .arg(area.x()).arg(area.y()).arg(area.width()).arg(area.height());
}

} // namespace screenframe

// Waits, as long as a window manager may take to place it, until `widget`'s window is wholly on screen.
#define QTRY_VERIFY_ON_SCREEN(widget) QTRY_COMPARE_WITH_TIMEOUT(screenframe::offScreen(widget), QString(), 10000)
