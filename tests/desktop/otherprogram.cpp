// Another program the user works in, as a terminal is: a window of its own X client that takes the keyboard when
// the window manager gives it. Prints "window <id>" once mapped, "focused" each time it gets the focus, and
// "key <name>" for each key pressed in it, so a test tells where the user's keys went. Runs until it is ended.
//
//   orv-other-program <title>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv-other-program <title>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "orv-other-program: no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x202020;
    attributes.event_mask = KeyPressMask | FocusChangeMask | StructureNotifyMask;
    const Window window = XCreateWindow(display, root, 40, 40, 480, 300, 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, window, argv[1]);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display, window, &hints);
    XMapWindow(display, window);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            std::printf("window %lu\n", static_cast<unsigned long>(window));
        } else if (event.type == FocusIn && event.xfocus.mode == NotifyNormal) {
            std::printf("focused\n");
        } else if (event.type == KeyPress) {
            const KeySym symbol = XLookupKeysym(&event.xkey, 0);
            const char* name = XKeysymToString(symbol);
            std::printf("key %s\n", name ? name : "?");
        }
        std::fflush(stdout);
    }
}
