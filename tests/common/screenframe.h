#pragma once
// Where the X server shows a window, as the user sees it: the rectangle on the root window of the top-level X
// window that holds it, which is the window manager's frame where one took the window in. A widget's own
// geometry is only what Qt last asked for or was told. Tests using it link Qt5::X11Extras and X11.

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QX11Info>

#include <X11/Xlib.h>

namespace screenframe {

// Invalid while the window has no X window.
inline QRect shownAt(const QWidget* widget)
{
    const QWidget* window = widget->window();
    if (!window->testAttribute(Qt::WA_WState_Created))
        return QRect();
    Display* display = QX11Info::display();
    XSync(display, False);
    ::Window top = ::Window(window->winId());
    for (;;) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, top, &root, &parent, &children, &count))
            return QRect();
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            break;
        top = parent;
    }
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, top, &attributes))
        return QRect();
    const int border = attributes.border_width;
    return QRect(attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border);
}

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
