#pragma once
// A window closed as a window manager closes it when the user asks it there (its frame's close button, Alt+F4,
// the task bar): the WM_DELETE_WINDOW message sent to the window. Tests using it link X11.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

// False when the X server could not be reached.
inline bool closeAsWindowManager(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &message) != 0;
    XSync(display, False);
    XCloseDisplay(display);
    return sent;
}
