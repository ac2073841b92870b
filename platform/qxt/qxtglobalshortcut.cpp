/*
 * Turns key presses grabbed on the X root window into activated() signals. setShortcut()
 * translates a Qt key combination into a keycode and modifier mask, grabs it and records the
 * object in a process-wide table; a native event filter rebuilds the same id from an incoming
 * press and looks it up there. The test back end shares the table and the firing path but never
 * talks to X. The table holds plain pointers, so an object has to leave it through release()
 * before it dies. Nothing here locks the shared state.
 */
#include "qxtglobalshortcut.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QX11Info>

#include <xcb/xcb.h>

#include <utility>

// Xlib last: its macros (None, KeyPress, Bool, ...) clash with Qt names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// A grab is keyed by keycode and modifier mask on the X server, by the Qt key combination in the test back end.
using GrabId = quint64;

struct TestBackend {
    bool enabled = false;
    QList<QKeySequence> refused;
};

TestBackend& testBackend()
{
    static TestBackend backend;
    return backend;
}

// Maps a held grab to its shortcut. The pointers are not owned, and an id has at most one holder
// because setShortcut() refuses an id that is already present.
QHash<GrabId, QxtGlobalShortcut*>& grabs()
{
    static QHash<GrabId, QxtGlobalShortcut*> held;
    return held;
}

// Also applied to the state of incoming presses, so lock keys and mouse buttons drop out and one
// id serves the four lock variants.
constexpr unsigned int modifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
// A grab only matches the exact modifier state, so the key is also grabbed with CapsLock and NumLock on.
constexpr unsigned int lockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// The keycode goes in the upper 32 bits and the mask in the lower 32; release() takes them apart
// again. Keycode 38 with ControlMask (4) gives (38 << 32) | 4.
GrabId makeId(unsigned int keycode, unsigned int modifiers)
{
    return (GrabId(keycode) << 32) | modifiers;
}

bool fire(GrabId id)
{
    QxtGlobalShortcut* shortcut = grabs().value(id);
    if (!shortcut || !shortcut->isEnabled())
        return false;
    // The shortcut is not touched after the signal, since a slot may have deleted or rebound it.
    emit shortcut->activated();
    return true;
}

class KeyPressFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client with SendEvent, so it is masked off
        // before the type is compared.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        const auto* press = static_cast<xcb_key_press_event_t*>(message);
        const GrabId id = makeId(press->detail, press->state & modifierMask);
        if (!grabs().contains(id))
            return false;
        // The result is ignored: a press of a held key is consumed even while its shortcut is
        // disabled.
        fire(id);
        return true;
    }
};

void installKeyPressFilter()
{
    static KeyPressFilter filter;
    // Becomes null when the application object is destroyed, so a later application gets the
    // filter installed again, while repeated calls for the same one do nothing.
    static QPointer<QCoreApplication> installedOn;
    QCoreApplication* app = QCoreApplication::instance();
    if (app && installedOn != app) {
        app->installNativeEventFilter(&filter);
        installedOn = app;
    }
}

// Named keys go through the table, function keys by offset (Key_F5 is XK_F1 + 4), and Latin-1 keys
// map to themselves. Anything else yields NoSymbol, which setShortcut() reports as having no key
// code.
KeySym keysymFor(int key)
{
    static const QHash<int, KeySym> special = {
        {Qt::Key_Escape, XK_Escape},     {Qt::Key_Tab, XK_Tab},         {Qt::Key_Backtab, XK_ISO_Left_Tab},
        {Qt::Key_Backspace, XK_BackSpace}, {Qt::Key_Return, XK_Return}, {Qt::Key_Enter, XK_KP_Enter},
        {Qt::Key_Insert, XK_Insert},     {Qt::Key_Delete, XK_Delete},   {Qt::Key_Pause, XK_Pause},
        {Qt::Key_Print, XK_Print},       {Qt::Key_SysReq, XK_Sys_Req},  {Qt::Key_Home, XK_Home},
        {Qt::Key_End, XK_End},           {Qt::Key_Left, XK_Left},       {Qt::Key_Up, XK_Up},
        {Qt::Key_Right, XK_Right},       {Qt::Key_Down, XK_Down},       {Qt::Key_PageUp, XK_Prior},
        {Qt::Key_PageDown, XK_Next},     {Qt::Key_Menu, XK_Menu},       {Qt::Key_Help, XK_Help},
    };
    if (special.contains(key))
        return special.value(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + (key - Qt::Key_F1);
    // Latin-1: Qt's key codes are the keysyms (letters as their upper-case keysym, same key).
    if (key >= 0x20 && key <= 0xff)
        return KeySym(key);
    return NoSymbol;
}

// Modifiers other than these four, such as the keypad flag, are dropped and do not make a grab
// distinct.
unsigned int x11Modifiers(Qt::KeyboardModifiers modifiers)
{
    unsigned int mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= ShiftMask;
    if (modifiers & Qt::ControlModifier)
        mask |= ControlMask;
    if (modifiers & Qt::AltModifier)
        mask |= Mod1Mask;
    if (modifiers & Qt::MetaModifier)
        mask |= Mod4Mask;
    return mask;
}

bool x11Failed = false;

// Replaces Xlib's default handler, which would end the process on a refused grab.
int recordX11Error(Display*, XErrorEvent*)
{
    // BadAccess: another client holds the key; BadValue: a keycode the server does not know.
    x11Failed = true;
    return 0;
}

void ungrabX11(Display* display, unsigned int keycode, unsigned int modifiers)
{
    for (unsigned int variant : lockVariants)
        XUngrabKey(display, int(keycode), modifiers | variant, DefaultRootWindow(display));
}

// Grabs every lock variant or none; the error of a refused grab is caught here, synchronously.
bool grabX11(Display* display, unsigned int keycode, unsigned int modifiers)
{
    // Errors of earlier requests are delivered to the previous handler first, so they are not
    // mistaken for a refused grab.
    XSync(display, False);
    x11Failed = false;
    const XErrorHandler previous = XSetErrorHandler(recordX11Error);
    for (unsigned int variant : lockVariants)
        XGrabKey(display, int(keycode), modifiers | variant, DefaultRootWindow(display), True, GrabModeAsync,
                 GrabModeAsync);
    // XGrabKey only queues a request; the flag means something only after the server has processed
    // all of them.
    XSync(display, False);
    const bool failed = x11Failed;
    if (failed) {
        // Some variants may have been granted before one was refused. The second XSync brings in
        // errors from the ungrabs while the recording handler is still installed.
        ungrabX11(display, keycode, modifiers);
        XSync(display, False);
    }
    XSetErrorHandler(previous);
    return !failed;
}

} // namespace

QxtGlobalShortcut::QxtGlobalShortcut(QObject* parent) : QObject(parent)
{
}

QxtGlobalShortcut::QxtGlobalShortcut(const QKeySequence& shortcut, QObject* parent) : QObject(parent)
{
    setShortcut(shortcut);
}

QxtGlobalShortcut::~QxtGlobalShortcut()
{
    release();
}

QKeySequence QxtGlobalShortcut::shortcut() const
{
    return key;
}

bool QxtGlobalShortcut::isEnabled() const
{
    return enabled;
}

void QxtGlobalShortcut::setEnabled(bool enable)
{
    // Only the flag changes. The grab stays, so other clients do not get the key back while the
    // shortcut is disabled.
    enabled = enable;
}

void QxtGlobalShortcut::setDisabled(bool disabled)
{
    enabled = !disabled;
}

bool QxtGlobalShortcut::setShortcut(const QKeySequence& shortcut)
{
    // Comes first so that setting the same key again does not collide with this object's own
    // entry. The old grab is gone even if the new one is refused.
    release();
    key = shortcut;
    if (shortcut.isEmpty())
        return false;
    const int combination = shortcut[0];
    // The combination is one integer with the modifiers in its high bits: Ctrl+K splits into Key_K
    // and ControlModifier.
    const auto qtKey = combination & ~int(Qt::KeyboardModifierMask);
    const auto qtModifiers = Qt::KeyboardModifiers(combination & int(Qt::KeyboardModifierMask));

    GrabId id = 0;
    Grab kind = Grab::Test;
    if (testBackend().enabled) {
        // Converted through unsigned so a set top bit is not sign-extended into the upper half.
        // simulateActivation() builds its id the same way.
        id = GrabId(unsigned(combination));
        if (grabs().contains(id) || testBackend().refused.contains(QKeySequence(combination)))
            return false;
    } else {
        kind = Grab::X11;
        Display* display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
        if (!display) {
            qWarning() << "QxtGlobalShortcut: no X11 display for" << shortcut.toString(QKeySequence::PortableText);
            return false;
        }
        const KeySym keysym = keysymFor(qtKey);
        const unsigned int keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
        if (keycode == 0) {
            qWarning() << "QxtGlobalShortcut: no key code for" << shortcut.toString(QKeySequence::PortableText);
            return false;
        }
        const unsigned int modifiers = x11Modifiers(qtModifiers);
        id = makeId(keycode, modifiers);
        // The table is checked first because X lets the same client grab a key twice without an
        // error, and a failed grabX11() would ungrab the other shortcut's key.
        if (grabs().contains(id) || !grabX11(display, keycode, modifiers))
            return false;
        installKeyPressFilter();
    }
    // Reached only when the key is held, so grab differs from Nothing exactly while the table has
    // an entry for this object.
    grabs().insert(id, this);
    grabId = id;
    grab = kind;
    return true;
}

void QxtGlobalShortcut::release()
{
    if (grab == Grab::Nothing)
        return;
    grabs().remove(grabId);
    // The kind remembered from grab time decides the cleanup, not the current test setting.
    // Without a display only the table entry goes away.
    const Grab released = std::exchange(grab, Grab::Nothing);
    if (released != Grab::X11)
        return;
    if (Display* display = QX11Info::isPlatformX11() ? QX11Info::display() : nullptr) {
        ungrabX11(display, unsigned(grabId >> 32), unsigned(grabId & 0xffffffffu));
        XSync(display, False);
    }
}

void QxtGlobalShortcut::setTestBackend(bool enable, const QList<QKeySequence>& refusedKeys)
{
    testBackend().enabled = enable;
    testBackend().refused = refusedKeys;
}

bool QxtGlobalShortcut::simulateActivation(const QKeySequence& key)
{
    if (!testBackend().enabled || key.isEmpty())
        return false;
    return fire(GrabId(unsigned(key[0])));
}
