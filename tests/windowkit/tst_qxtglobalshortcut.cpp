/*
 * Exercises global shortcuts on a running X server: keys are grabbed, pressed through xdotool and
 * contested over a second connection, and the outcome is read from setShortcut's result and the
 * activated signal. OtherClient plays the competing program, and its own grabs show which modifier
 * variants a shortcut holds or has let go. The last test uses the simulated backend instead, with
 * presses coming from simulateActivation, and switches it off at its end because the switch is
 * static and outlives the shortcuts.
 */
#include "qxtglobalshortcut.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// A second X client, as another program holding keys would be.
class OtherClient {
public:
    // Null when no display can be opened, so check isOpen() before grabbing; grab and ungrab use
    // the pointer unchecked.
    OtherClient() : display(XOpenDisplay(nullptr)) {}
    ~OtherClient()
    {
        if (display)
            XCloseDisplay(display);
    }
    bool isOpen() const { return display != nullptr; }

    // Grabs one exact modifier combination; false when the server refuses it.
    bool grab(KeySym keysym, unsigned int modifiers)
    {
        // Xlib passes no user pointer to an error handler, so the result travels through this
        // static flag, cleared before each grab.
        failed = false;
        const XErrorHandler previous = XSetErrorHandler(recordError);
        XGrabKey(display, XKeysymToKeycode(display, keysym), modifiers, DefaultRootWindow(display), True,
                 GrabModeAsync, GrabModeAsync);
        // XGrabKey is only queued and its refusal comes back asynchronously. The round trip brings
        // the error in while recordError is still installed; Xlib's default handler would end the
        // process.
        XSync(display, False);
        XSetErrorHandler(previous);
        return !failed;
    }

    void ungrab(KeySym keysym, unsigned int modifiers)
    {
        XUngrabKey(display, XKeysymToKeycode(display, keysym), modifiers, DefaultRootWindow(display));
        XSync(display, False);
    }

private:
    static int recordError(Display*, XErrorEvent*)
    {
        failed = true;
        return 0;
    }

    static inline bool failed = false;
    Display* display;
};

void pressKeys(const QStringList& keys)
{
    // Waits for xdotool to exit, so it must be installed; a non-zero exit code is recorded as a
    // test failure.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), QStringList{QStringLiteral("key")} + keys), 0);
}

} // namespace

class TestQxtGlobalShortcut : public QObject {
    Q_OBJECT

private slots:
    void firesOnKeyPressFromAnyWindow()
    {
        QxtGlobalShortcut shortcut;
        QVERIFY(shortcut.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+K"))));
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        pressKeys({QStringLiteral("ctrl+alt+k")});
        // The press arrives through the event loop, hence the retrying compare.
        QTRY_COMPARE(spy.count(), 1);
    }

    void disabledShortcutStaysQuiet()
    {
        QxtGlobalShortcut shortcut(QKeySequence(QStringLiteral("Ctrl+Alt+K")));
        QxtGlobalShortcut marker(QKeySequence(QStringLiteral("Ctrl+Alt+M")));
        QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
        QSignalSpy markerSpy(&marker, &QxtGlobalShortcut::activated);
        shortcut.setDisabled(true);
        QVERIFY(!shortcut.isEnabled());
        // X delivers the presses in order: once the marker fired, the disabled key's press was handled.
        pressKeys(QStringLiteral("ctrl+alt+k ctrl+alt+m").split(QLatin1Char(' ')));
        QTRY_COMPARE(markerSpy.count(), 1);
        QCOMPARE(spy.count(), 0);
    }

    void keyHeldByAnotherClientIsRefusedWithoutLeftovers()
    {
        OtherClient other;
        QVERIFY(other.isOpen());
        // The other client holds only the CapsLock variant: our plain grab succeeds first and must be undone.
        QVERIFY(other.grab(XK_J, ControlMask | Mod1Mask | LockMask));
        QxtGlobalShortcut shortcut;
        QVERIFY(!shortcut.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+J"))));
        QCOMPARE(shortcut.shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+J")));
        // A grab of the same combination by two clients is refused, so success here proves that
        // the shortcut gave its plain grab back.
        QVERIFY(other.grab(XK_J, ControlMask | Mod1Mask));

        // With both variants free, the same object must be able to take the key it was refused
        // before.
        other.ungrab(XK_J, ControlMask | Mod1Mask | LockMask);
        other.ungrab(XK_J, ControlMask | Mod1Mask);
        QVERIFY(shortcut.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+J"))));
    }

    void keyHeldInThisProcessIsRefused()
    {
        QxtGlobalShortcut first;
        QVERIFY(first.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+K"))));
        QxtGlobalShortcut second;
        QVERIFY(!second.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+K"))));
    }

    void destructionReleasesTheKey()
    {
        {
            QxtGlobalShortcut shortcut;
            QVERIFY(shortcut.setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+L"))));
            OtherClient blocked;
            // Adding Mod2Mask, usually NumLock, shows that the shortcut holds the lock-key
            // variants too and not just the plain combination.
            QVERIFY(!blocked.grab(XK_L, ControlMask | Mod1Mask | Mod2Mask));
        }
        OtherClient other;
        QVERIFY(other.grab(XK_L, ControlMask | Mod1Mask | Mod2Mask));
    }

    void testBackendSimulatesGrabsAndPresses()
    {
        const QKeySequence refused(QStringLiteral("Ctrl+R"));
        const QKeySequence free(QStringLiteral("Ctrl+T"));
        QxtGlobalShortcut::setTestBackend(true, {refused});
        {
            QxtGlobalShortcut refusedShortcut;
            QVERIFY(!refusedShortcut.setShortcut(refused));
            QxtGlobalShortcut shortcut;
            QVERIFY(shortcut.setShortcut(free));
            QSignalSpy spy(&shortcut, &QxtGlobalShortcut::activated);
            QVERIFY(QxtGlobalShortcut::simulateActivation(free));
            QCOMPARE(spy.count(), 1);
            shortcut.setEnabled(false);
            QVERIFY(!QxtGlobalShortcut::simulateActivation(free));
            // Refused keys have no holder, so simulating them reports false just as a disabled
            // shortcut does.
            QVERIFY(!QxtGlobalShortcut::simulateActivation(refused));
        }
        QVERIFY(!QxtGlobalShortcut::simulateActivation(free));
        QxtGlobalShortcut::setTestBackend(false);
    }
};

QTEST_MAIN(TestQxtGlobalShortcut)
#include "tst_qxtglobalshortcut.moc"
