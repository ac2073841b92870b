// A desktop panel as a user's desktop has one: a dock window along the bottom (or top) edge of the screen that
// reserves its height (a strut), so that the window manager's work area, and Qt's available geometry, is smaller
// than the screen. Prints "ready" once the window manager has taken the strut into its work area, then runs
// until it is ended.
//
//   orv-panel <height> [bottom|top]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

Atom atom(Display* display, const char* name)
{
    return XInternAtom(display, name, False);
}

void setCardinals(Display* display, Window window, const char* property, const long* values, int count)
{
    XChangeProperty(display, window, atom(display, property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), count);
}

void setAtom(Display* display, Window window, const char* property, const char* value)
{
    const Atom values[] = {atom(display, value)};
    XChangeProperty(display, window, atom(display, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values), 1);
}

// The top and height of the window manager's work area on the first desktop; height -1 while it has none.
struct WorkArea {
    long top = 0;
    long height = -1;
};

WorkArea workArea(Display* display, Window root)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    WorkArea area;
    if (XGetWindowProperty(display, root, atom(display, "_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success && data && format == 32 && count >= 4)
        area = {reinterpret_cast<long*>(data)[1], reinterpret_cast<long*>(data)[3]};
    if (data)
        XFree(data);
    return area;
}

} // namespace

int main(int argc, char** argv)
{
    const int height = argc == 2 || argc == 3 ? std::atoi(argv[1]) : 0;
    const bool top = argc == 3 && std::strcmp(argv[2], "top") == 0;
    if (height <= 0 || (argc == 3 && !top && std::strcmp(argv[2], "bottom") != 0)) {
        std::fprintf(stderr, "usage: orv-panel <height> [bottom|top]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "orv-panel: no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const int width = DisplayWidth(display, screen);
    const int screenHeight = DisplayHeight(display, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x303840;
    const int y = top ? 0 : screenHeight - height;
    const Window panel = XCreateWindow(display, root, 0, y, unsigned(width), unsigned(height), 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWBackPixel, &attributes);
    XStoreName(display, panel, "panel");
    setAtom(display, panel, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
    const long allDesktops[] = {0xFFFFFFFF};
    setCardinals(display, panel, "_NET_WM_DESKTOP", allDesktops, 1);
    // left, right, top, bottom; then the start and end of each side's span.
    long strut[12] = {};
    strut[top ? 2 : 3] = height;
    strut[top ? 9 : 11] = width - 1;
    setCardinals(display, panel, "_NET_WM_STRUT_PARTIAL", strut, 12);
    setCardinals(display, panel, "_NET_WM_STRUT", strut, 4);
    XSizeHints hints{};
    hints.flags = PPosition | PSize;
    hints.x = 0;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, panel, &hints);
    XSelectInput(display, root, PropertyChangeMask);
    XMapWindow(display, panel);
    XFlush(display);
    bool told = false;
    for (;;) {
        const WorkArea area = workArea(display, root);
        if (!told && area.height == screenHeight - height && area.top == (top ? height : 0)) {
            std::printf("ready\n");
            std::fflush(stdout);
            told = true;
        }
        XEvent event;
        XNextEvent(display, &event);
    }
}
