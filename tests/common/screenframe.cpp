/*
 * Asks the X server through Xlib how the window manager has placed, stacked and focused the test's
 * windows, since Qt knows only its own side of that. A widget is first resolved to its native X
 * window, then by climbing parents to the root window's child that holds it; stacking, geometry
 * and focus are compared at that level, while titles, states and hints are read from the window
 * inside. Queries about a widget's frame sync with the server first, so that requests already sent
 * are carried out before the tree is read. The text results are for failure messages.
 */
#include "screenframe.h"
#include "windowhints.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTest>
#include <QVector>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace {

// The child of the root window that holds `window`: itself, or the frame a window manager put around it.
::Window topOf(Display* display, ::Window window)
{
    // Climbs one parent a round. For a client window C in a frame F, the first query gives parent
    // F, the second gives the root, and F is returned; an unframed window comes back itself after
    // one query.
    for (;;) {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        // Xlib allocates the list of children even though only the parent matters here, so it is
        // freed each round; it is null for a window without children.
        if (children)
            XFree(children);
        // Only the root window has no parent, so asking for the root itself returns it instead of
        // climbing to 0.
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

// The root window's children, bottom to top.
QVector<::Window> rootChildren(Display* display)
{
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    QVector<::Window> stacked;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        stacked.reserve(int(count));
        for (unsigned int i = 0; i < count; ++i)
            stacked << children[i];
    }
    if (children)
        XFree(children);
    return stacked;
}

// The X window of `widget`'s window; 0 while it has none. Its native window's own: a change of flags may give
// a shown window a new X window while the widget still reports the old one as its id.
::Window ownWindow(const QWidget* widget)
{
    const QWidget* window = widget->window();
    // QWindow::winId() creates a native window where there is none, so this test comes first: a
    // look must not change what it looks at.
    if (!window->testAttribute(Qt::WA_WState_Created) || !window->windowHandle())
        return 0;
    return ::Window(window->windowHandle()->winId());
}

// The child of the root window that holds `widget`'s window; 0 while it has none.
::Window topOfWidget(Display* display, const QWidget* widget)
{
    const ::Window own = ownWindow(widget);
    if (!own)
        return 0;
    // Waits until the server has handled what this client sent so far. What a window manager does
    // in answer may still come later, which is why callers that need the final state poll.
    XSync(display, False);
    return topOf(display, own);
}

// Property `name` of `window` read as `type`: its items, each `format` bits (32-bit items come as longs), or none.
struct Property {
    QByteArray data;
    int format = 0;
    unsigned long items = 0;
};

// `longs` limits the read in units of 32 bits whatever the format: 1024 allows 4096 bytes of a
// title, 64 allows 64 atoms. A property that is missing or of another type leaves `items` at 0.
Property propertyOf(Display* display, ::Window window, const char* name, Atom type, long longs)
{
    Atom got = 0;
    Property property;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, longs, False, type, &got,
                           &property.format, &property.items, &after, &data) == Success
        && data) {
        // Xlib hands 32-bit items over as C longs, so where a long has 8 bytes three atoms fill 24
        // bytes, not 12.
        const size_t itemSize = property.format == 32 ? sizeof(long) : size_t(property.format / 8);
        property.data = QByteArray(reinterpret_cast<const char*>(data), int(property.items * itemSize));
        XFree(data);
    }
    return property;
}

// The title `window` has itself: its UTF-8 name, which holds Chinese, or else its name in Latin-1.
QString ownTitle(Display* display, ::Window window)
{
    QString title = QString::fromUtf8(
        propertyOf(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), 1024).data);
    char* name = nullptr;
    if (title.isEmpty() && XFetchName(display, window, &name) && name) {
        title = QString::fromLatin1(name);
        XFree(name);
    }
    return title;
}

// `window`, or the first window within it that has a title (a window manager's frame has none); 0 if none has.
::Window titledIn(Display* display, ::Window window, int depth = 2)
{
    // The window itself goes before its children, and each child's subtree is searched before the
    // next child. The default depth of 2 reaches grandchildren.
    if (!ownTitle(display, window).isEmpty())
        return window;
    if (depth == 0)
        return 0;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    ::Window titled = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !titled; ++i)
            titled = titledIn(display, children[i], depth - 1);
    }
    if (children)
        XFree(children);
    return titled;
}

// The title of `window` or of the first window within it that has one.
QString titleIn(Display* display, ::Window window)
{
    const ::Window titled = titledIn(display, window);
    return titled ? ownTitle(display, titled) : QString();
}

// Whether the window manager keeps `window` in the layer above others (_NET_WM_STATE_ABOVE).
bool statedAbove(Display* display, ::Window window)
{
    const Property state = propertyOf(display, window, "_NET_WM_STATE", XA_ATOM, 64);
    const Atom wanted = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    const auto* atoms = reinterpret_cast<const Atom*>(state.data.constData());
    // The cast to Atom holds only for 32-bit items, hence the test of the format first. With no
    // items the range is empty and the answer is false.
    return state.format == 32 && std::find(atoms, atoms + state.items, wanted) != atoms + state.items;
}

} // namespace

bool screenframe::stackedAbove(const QWidget* upper, const QWidget* lower)
{
    Display* display = QX11Info::display();
    // One picture of the tree: a window manager that frames a window between two queries would move it.
    XGrabServer(display);
    const ::Window top = topOfWidget(display, upper);
    const ::Window bottom = topOfWidget(display, lower);
    const QVector<::Window> stacked = rootChildren(display);
    XUngrabServer(display);
    // The release of the grab may still wait in Xlib's buffer; until it is sent, the server serves
    // no other client, the window manager included.
    XFlush(display);
    const int upperAt = stacked.indexOf(top);
    const int lowerAt = stacked.indexOf(bottom);
    // Later in the list means higher: in A, B, C, the window C at 2 lies above A at 0. The other
    // tests keep a window without an X window, or missing from the list (-1), from counting as
    // below.
    return top && bottom && upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

bool screenframe::settlesStackedAbove(const QWidget* upper, const QWidget* lower, int timeoutMs)
{
    constexpr int looksInARow = 3;
    const QDeadlineTimer deadline(timeoutMs);
    int inARow = 0;
    while (inARow < looksInARow && !deadline.hasExpired()) {
        // One look that fails starts the count again: yes, yes, no, yes, yes, yes succeeds at the
        // sixth look. Success takes at least two waits of 50 ms, and a deadline that passes sooner
        // gives false.
        inARow = stackedAbove(upper, lower) ? inARow + 1 : 0;
        if (inARow < looksInARow)
            QTest::qWait(50);
    }
    return inARow == looksInARow;
}

bool screenframe::receivesAt(const QWidget* widget, QPoint at)
{
    Display* display = QX11Info::display();
    const ::Window own = topOfWidget(display, widget);
    const ::Window root = DefaultRootWindow(display);
    int x = 0;
    int y = 0;
    ::Window child = 0;
    const QPoint pixel = toScreenPixels(at);
    // Translating from the root to the root leaves the point as it is; the call is made for
    // `child`, the root's mapped child at that point, which is compared with the widget's frame.
    return own && XTranslateCoordinates(display, root, root, pixel.x(), pixel.y(), &x, &y, &child) && child == own;
}

QString screenframe::stacking()
{
    Display* display = QX11Info::display();
    XSync(display, False);
    QStringList shown;
    for (const ::Window window : rootChildren(display)) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
            // The frame gives the geometry, but the title and the "above" state belong to the
            // client window inside it. An entry reads like "Box" (0x2a 300x200+40+60 above).
            const ::Window titled = titledIn(display, window);
            const QString title = titled ? ownTitle(display, titled) : QString();
            shown << QStringLiteral("%1 (0x%2 %3x%4+%5+%6%7)")
                         .arg(title.isEmpty() ? QString() : QLatin1Char('"') + title + QLatin1Char('"'))
                         .arg(window, 0, 16)
                         .arg(attributes.width).arg(attributes.height).arg(attributes.x).arg(attributes.y)
                         .arg(titled && statedAbove(display, titled) ? QStringLiteral(" above") : QString());
        }
    }
    return shown.join(QLatin1String(" < "));
}

// Climbs as topOf() does but records each step, innermost first, joined by "in". Each position is
// relative to the window's parent, so only the last is on the root. "Unviewable" means mapped
// inside an ancestor that is not.
QString screenframe::ancestry(const QWidget* widget)
{
    Display* display = QX11Info::display();
    XSync(display, False);
    QStringList chain;
    for (::Window window = ownWindow(widget); window;) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            break;
        chain << QStringLiteral("0x%1 %2x%3+%4+%5 %6%7")
                     .arg(window, 0, 16)
                     .arg(attributes.width).arg(attributes.height).arg(attributes.x).arg(attributes.y)
                     .arg(attributes.map_state == IsViewable ? QStringLiteral("viewable")
                                                             : attributes.map_state == IsUnmapped ? QStringLiteral("unmapped")
                                                                                                  : QStringLiteral("unviewable"))
                     .arg(attributes.override_redirect ? QStringLiteral(" override-redirect") : QString());
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        window = parent == root ? 0 : parent;
    }
    return chain.isEmpty() ? QStringLiteral("no X window") : chain.join(QLatin1String(" in "));
}

QRect screenframe::shownAt(const QWidget* widget)
{
    Display* display = QX11Info::display();
    const ::Window top = topOfWidget(display, widget);
    XWindowAttributes attributes;
    if (!top || !XGetWindowAttributes(display, top, &attributes) || attributes.map_state != IsViewable)
        return QRect();
    // X gives the position of the border's outer corner but a size without the border: 300 wide
    // with a border of 2 covers 304.
    const int border = attributes.border_width;
    return fromScreenPixels(
        QRect(attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border));
}

bool screenframe::isShown(const QWidget* widget)
{
    Display* display = QX11Info::display();
    const ::Window top = topOfWidget(display, widget);
    XWindowAttributes attributes;
    return top && XGetWindowAttributes(display, top, &attributes) && attributes.map_state == IsViewable;
}

void screenframe::paintAsShown()
{
    // The order matters: the sync brings the server's events in, processEvents() lets Qt act on
    // them, and repaint() then paints at once, where update() would only queue it.
    XSync(QX11Info::display(), False);
    QCoreApplication::processEvents();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            window->repaint();
    }
}

bool screenframe::hasKeyboard(unsigned long window)
{
    Display* display = QX11Info::display();
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // Focus values up to PointerRoot (none, or whichever window is under the pointer) name no
    // window. Comparing the top windows lets focus on a child window or on the frame count too.
    return focus > PointerRoot && window && topOf(display, focus) == topOf(display, ::Window(window));
}

bool screenframe::hasKeyboard(const QWidget* widget)
{
    return hasKeyboard(ownWindow(widget));
}

bool screenframe::isUrgent(const QWidget* widget)
{
    Display* display = QX11Info::display();
    const ::Window own = ownWindow(widget);
    // The hints are the client window's own property, so the frame is not asked. The result is
    // null when none are set, else memory to free once the flag is read.
    XWMHints* hints = own ? XGetWMHints(display, own) : nullptr;
    const bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints)
        XFree(hints);
    return urgent;
}

QString screenframe::keyboardAt()
{
    Display* display = QX11Info::display();
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus <= PointerRoot)
        return focus == PointerRoot ? QStringLiteral("the pointer's window") : QStringLiteral("no window");
    // The title is sought from the top window down, as the focused window may be an untitled one
    // inside it; without any title the focused window's own id is given.
    const QString title = titleIn(display, topOf(display, focus));
    return title.isEmpty() ? QStringLiteral("0x%1").arg(focus, 0, 16) : QLatin1Char('"') + title + QLatin1Char('"');
}
