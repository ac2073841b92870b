// A desktop panel as a user's desktop has one: a dock window along one edge of the screen (the bottom unless
// named) that reserves its thickness (a strut), so that the window manager's work area, and Qt's available
// geometry, is smaller than the screen. Prints "ready" once the window manager has taken the strut into its
// work area, then runs until it is ended.
//
//   orv-panel <thickness> [top|bottom|left]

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

struct Area {
    long x, y, width, height;
    bool operator==(const Area& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
};

// The window manager's work area on the first desktop; all -1 while it has none.
Area workArea(Display* display, Window root)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Area area{-1, -1, -1, -1};
    if (XGetWindowProperty(display, root, atom(display, "_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success && data && format == 32 && count >= 4) {
        const long* values = reinterpret_cast<long*>(data);
        area = {values[0], values[1], values[2], values[3]};
    }
    if (data)
        XFree(data);
    return area;
}

enum class Edge { bottom, top, left };

// false for a name it does not know.
bool edgeNamed(const char* name, Edge& edge)
{
    const char* const names[] = {"bottom", "top", "left"};
    for (int i = 0; i < 3; ++i) {
        if (!std::strcmp(name, names[i])) {
            edge = Edge(i);
            return true;
        }
    }
    return false;
}

// Where the panel stands, the work area it leaves, and its strut (left, right, top, bottom, then the start and
// end of each side's span).
struct Layout {
    Area panel;
    Area rest;
    long strut[12];
};

Layout layoutAt(Edge edge, long t, long width, long height)
{
    switch (edge) {
    case Edge::top:
        return {{0, 0, width, t}, {0, t, width, height - t}, {0, 0, t, 0, 0, 0, 0, 0, 0, width - 1, 0, 0}};
    case Edge::left:
        return {{0, 0, t, height}, {t, 0, width - t, height}, {t, 0, 0, 0, 0, height - 1, 0, 0, 0, 0, 0, 0}};
    case Edge::bottom:
        break;
    }
    return {{0, height - t, width, t}, {0, 0, width, height - t}, {0, 0, 0, t, 0, 0, 0, 0, 0, 0, 0, width - 1}};
}

} // namespace

int main(int argc, char** argv)
{
    const int thickness = argc >= 2 && argc <= 3 ? std::atoi(argv[1]) : 0;
    Edge edge = Edge::bottom;
    if (thickness <= 0 || (argc == 3 && !edgeNamed(argv[2], edge))) {
        std::fprintf(stderr, "usage: orv-panel <thickness> [top|bottom|left]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "orv-panel: no X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Layout layout = layoutAt(edge, thickness, DisplayWidth(display, screen), DisplayHeight(display, screen));
    const Window root = RootWindow(display, screen);
    const Area& panel = layout.panel;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x303840;
    const Window window = XCreateWindow(display, root, int(panel.x), int(panel.y), unsigned(panel.width),
                                        unsigned(panel.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel, &attributes);
    XStoreName(display, window, "panel");
    setAtom(display, window, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
    const long allDesktops[] = {0xFFFFFFFF};
    setCardinals(display, window, "_NET_WM_DESKTOP", allDesktops, 1);
    setCardinals(display, window, "_NET_WM_STRUT_PARTIAL", layout.strut, 12);
    setCardinals(display, window, "_NET_WM_STRUT", layout.strut, 4);
    XSizeHints hints{};
    hints.flags = PPosition | PSize;
    hints.x = int(panel.x);
    hints.y = int(panel.y);
    hints.width = int(panel.width);
    hints.height = int(panel.height);
    XSetWMNormalHints(display, window, &hints);
    XSelectInput(display, root, PropertyChangeMask);
    XMapWindow(display, window);
    XFlush(display);
    bool told = false;
    for (;;) {
        if (!told && workArea(display, root) == layout.rest) {
            std::printf("ready\n");
            std::fflush(stdout);
            told = true;
        }
        XEvent event;
        XNextEvent(display, &event);
    }
}
