/*
 * Talks to the X server about windows that Qt manages: it writes owner and urgency hints, sends
 * the window manager a request for the kept-above state, and reads back focus and frame geometry.
 * The public functions that use X check the platform first and return early elsewhere.
 * keyboardInAnotherProgram and frameOnScreen both climb the window tree with windowAndAncestors.
 * frameOnScreen then hands its pixels to fromScreenPixels, which like toScreenPixels needs nothing
 * but Qt's screen data.
 */
#include "windowhints.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QVector>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

void nameShownWindowOwner(QWindow* window, QWindow* owner)
{
    if (!QX11Info::isPlatformX11())
        return;
    Display* display = QX11Info::display();
    const ::Window shown = ::Window(window->winId());
    // Without an owner the property is removed, so that no stale owner stays named on the window.
    if (owner)
        XSetTransientForHint(display, shown, ::Window(owner->winId()));
    else
        XDeleteProperty(display, shown, XA_WM_TRANSIENT_FOR);
    // Xlib buffers requests; the flush sends them now instead of at some later call on the
    // connection.
    XFlush(display);
}

void setUrgent(QWindow* window, bool urgent)
{
    if (!QX11Info::isPlatformX11())
        return;
    Display* display = QX11Info::display();
    const ::Window shown = ::Window(window->winId());
    // The existing hints are changed and written back whole, because XSetWMHints replaces the
    // property and would otherwise lose the icon, group and input hints. A window without hints
    // starts from the zeroed `fresh`, which is not Xlib's memory and so is not passed to XFree.
    XWMHints* hints = XGetWMHints(display, shown);
    XWMHints fresh{};
    XWMHints* set = hints ? hints : &fresh;
    set->flags = urgent ? set->flags | XUrgencyHint : set->flags & ~XUrgencyHint;
    XSetWMHints(display, shown, set);
    if (hints)
        XFree(hints);
    XFlush(display);
}

void keepAbove(QWindow* window, bool above)
{
    // The handle is tested first because winId() would create a native window where there is none.
    if (!QX11Info::isPlatformX11() || !window->handle())
        return;
    Display* display = QX11Info::display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    // The event names the window concerned but is sent to the root window, where the window
    // manager listens for such requests. l[2] stays 0, as just one state is changed.
    event.xclient.window = ::Window(window->winId());
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = above ? 1 : 0; // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    event.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 1; // asked for by an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

namespace {

// The windows the window manager manages (_NET_CLIENT_LIST); empty without one.
QVector<::Window> managedWindows(Display* display)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QVector<::Window> managed;
    // The length limit counts 32-bit units, so up to 65536 window ids are read.
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                           65536, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success
        && data && format == 32) {
        // Xlib delivers format 32 data as an array of long, 8 bytes per item on 64-bit Linux, so
        // reading it as 32-bit integers would give wrong ids.
        const auto* windows = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            managed << ::Window(windows[i]);
    }
    if (data)
        XFree(data);
    return managed;
}

// The window and its ancestors up to the root's child, innermost first.
QVector<::Window> windowAndAncestors(Display* display, ::Window window)
{
    QVector<::Window> chain;
    for (;;) {
        chain << window;
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return chain;
        // XQueryTree allocates the child list even though just the parent is wanted, so it is
        // freed at every step.
        if (children)
            XFree(children);
        // A client window inside a window manager's frame gives {client, frame}. The root itself
        // has parent 0 and ends the walk as well.
        if (parent == root || parent == 0)
            return chain;
        window = parent;
    }
}

} // namespace

bool keyboardInAnotherProgram()
{
    if (!QX11Info::isPlatformX11())
        return false;
    Display* display = QX11Info::display();
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Neither value is the id of a window, so there is no tree to climb.
    if (focus == None || focus == PointerRoot)
        return false;
    QVector<::Window> own;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->handle())
            own << ::Window(window->winId());
    }
    const QVector<::Window> managed = managedWindows(display);
    // The focus may sit on a child of a top-level window, hence the climb. `own` is tested before
    // `managed` because this program's windows are normally in the managed list too.
    for (const ::Window window : windowAndAncestors(display, focus)) {
        if (own.contains(window))
            return false;
        if (managed.contains(window))
            return true;
    }
    return false; // the window manager's own, or none it manages
}

QRect frameOnScreen(QWindow* window)
{
    if (!QX11Info::isPlatformX11() || !window->handle())
        return QRect();
    Display* display = QX11Info::display();
    // The last entry is the outermost window below the root: the frame, or the window itself when
    // it was not reparented. Its position is therefore in root coordinates. The chain holds at
    // least the window passed in, so last() is valid.
    const QVector<::Window> chain = windowAndAncestors(display, ::Window(window->winId()));
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, chain.last(), &attributes))
        return QRect();
    // X reports the size without the border: 800 wide with a border of 1 occupies 802 pixels.
    const int border = attributes.border_width;
    return fromScreenPixels(
        QRect(attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border));
}

namespace {

// A screen's rectangle in the window system's pixels.
QRect pixelGeometry(const QScreen* screen)
{
    const QRect geometry = screen->geometry();
    // The corner is kept and the size alone is scaled: 1280x720 at (0, 0) with ratio 1.5 covers
    // 1920x1080 pixels.
    return QRect(geometry.topLeft(), (QSizeF(geometry.size()) * screen->devicePixelRatio()).toSize());
}

const QScreen* screenOfPixel(QPoint pixel)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (pixelGeometry(screen).contains(pixel))
            return screen;
    }
    return QGuiApplication::primaryScreen();
}

} // namespace

QRect fromScreenPixels(const QRect& pixels)
{
    // The centre picks the screen, so a rectangle lying across two screens is converted with a
    // single ratio.
    const QScreen* screen = screenOfPixel(pixels.center());
    const qreal ratio = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    // With the screen's corner at (1920, 0) and ratio 2, pixel (2120, 100) is (200, 100) from the
    // corner, halves to (100, 50) and becomes (2020, 50).
    return QRect(origin + (QPointF(pixels.topLeft() - origin) / ratio).toPoint(),
                 (QSizeF(pixels.size()) / ratio).toSize());
}

QPoint toScreenPixels(const QPoint& point)
{
    // screenAt gives null for a point outside all screens; the primary screen's ratio is used
    // then.
    const QScreen* found = QGuiApplication::screenAt(point);
    const QScreen* screen = found ? found : QGuiApplication::primaryScreen();
    const QPoint origin = screen->geometry().topLeft();
    return origin + (QPointF(point - origin) * screen->devicePixelRatio()).toPoint();
}
