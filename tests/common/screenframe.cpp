#include "screenframe.h"

#include <QApplication>
#include <QX11Info>

#include <X11/Xlib.h>

namespace {

// The child of the root window that holds `window`: itself, or the frame a window manager put around it.
::Window topOf(Display* display, ::Window window)
{
    for (;;) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

} // namespace

QRect screenframe::shownAt(const QWidget* widget)
{
    const QWidget* window = widget->window();
    if (!window->testAttribute(Qt::WA_WState_Created))
        return QRect();
    Display* display = QX11Info::display();
    XSync(display, False);
    const ::Window top = topOf(display, ::Window(window->winId()));
    XWindowAttributes attributes;
    if (!top || !XGetWindowAttributes(display, top, &attributes))
        return QRect();
    const int border = attributes.border_width;
    return QRect(attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border);
}

void screenframe::paintAsShown()
{
    XSync(QX11Info::display(), False);
    QCoreApplication::processEvents();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->repaint();
    }
}
