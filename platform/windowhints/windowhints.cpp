#include "windowhints.h"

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
    if (owner)
        XSetTransientForHint(display, shown, ::Window(owner->winId()));
    else
        XDeleteProperty(display, shown, XA_WM_TRANSIENT_FOR);
    XFlush(display);
}

void setUrgent(QWindow* window, bool urgent)
{
    if (!QX11Info::isPlatformX11())
        return;
    Display* display = QX11Info::display();
    const ::Window shown = ::Window(window->winId());
    XWMHints* hints = XGetWMHints(display, shown);
    XWMHints fresh{};
    XWMHints* set = hints ? hints : &fresh;
    set->flags = urgent ? set->flags | XUrgencyHint : set->flags & ~XUrgencyHint;
    XSetWMHints(display, shown, set);
    if (hints)
        XFree(hints);
    XFlush(display);
}
