#include "ownedwindows.h"

#include "boxqueue.h"
#include "windowhints.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Whether `window` is a window of the client kept on top and shown (a control window with 主控窗口置顶, the login
// window), and none that belongs to another.
bool keptOnTop(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed()
        && (window->windowFlags() & Qt::WindowStaysOnTopHint) && type != Qt::Popup && type != Qt::ToolTip
        && !ownerOf(window);
}

bool keptOnTopShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), keptOnTop);
}

// The shown windows that belong to another, the modal ones last.
QList<QWidget*> shownOwnedWindows()
{
    QList<QWidget*> owned;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowHandle() && ownerOf(window))
            owned << window;
    }
    std::stable_partition(owned.begin(), owned.end(), [](const QWidget* window) { return !window->isModal(); });
    return owned;
}

// The windows that belong to others stand in the layer of a window of the client kept on top while one is shown:
// above that window too, or the user sees a window that takes no clicks (a modal box waits) and not the box,
// or clicks through where a dialog was. The kept windows go to the bottom of that layer as well: a window
// manager may refuse an unfocused window's raise (openbox, now and then, while a kept window has the focus), and
// carries out the kept window's lowering.
void standAboveKeptOnTop()
{
    const bool above = keptOnTopShown();
    for (QWidget* owned : shownOwnedWindows()) {
        keepAbove(owned->windowHandle(), above);
        if (above)
            owned->raise();
    }
    if (!above)
        return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (keptOnTop(window))
            window->lower();
    }
}

// Once the window manager has taken in what it was last asked: stacked before, a window it maps or moves into
// another layer may still go above the owned windows.
void standAboveKeptOnTopSoon()
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), &standAboveKeptOnTop, Qt::QueuedConnection);
}

// Follows the client's windows kept on top: as one comes on screen (shown, or shown again with new flags), the
// windows that belong to others go above it; once none is left, they leave that layer.
class KeptOnTopWatch : public QObject {
public:
    KeptOnTopWatch() : QObject(QCoreApplication::instance()) { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Expose && type != QEvent::Hide) || !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        const QWidgetList widgets = QApplication::topLevelWidgets();
        const auto keptIn = [window](const QWidget* widget) {
            return widget->windowHandle() == window && keptOnTop(widget);
        };
        const bool kept = type == QEvent::Expose && std::any_of(widgets.cbegin(), widgets.cend(), keptIn);
        const bool known = onScreen.contains(window);
        if (kept == known)
            return false;
        if (kept)
            onScreen.insert(window);
        else
            onScreen.remove(window);
        standAboveKeptOnTopSoon();
        return false;
    }

private:
    QSet<const QWindow*> onScreen;
};

void watchKeptOnTop()
{
    static QPointer<KeptOnTopWatch> watch;
    if (!watch)
        watch = new KeptOnTopWatch;
}

// Follows one top-level window, as its child: before each showing it names the window's owner to the window
// system, and once the window is exposed it raises and activates it. Window managers may hold back a window
// that maps while another has the focus (focus-stealing prevention); the window's own request once it is on
// screen brings it forward.
class Follower : public QObject {
    Q_OBJECT
public:
    explicit Follower(QWidget* window) : QObject(window), window(window) { window->installEventFilter(this); }

    // `owned` false: a window of its own.
    void setOwner(bool isOwned, QWidget* newOwner);
    // The top-level window it belongs to; null for a window of its own.
    QWidget* ownerWindow() const;
    // For the next mapping, and at once when the window is shown.
    void nameOwner() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window;
    bool owned = false;
    QPointer<QWidget> owner;
    bool forwardDue = false;
};

void Follower::setOwner(bool isOwned, QWidget* newOwner)
{
    if (owner)
        disconnect(owner, &QObject::destroyed, this, nullptr);
    owned = isOwned;
    owner = newOwner;
    // The owner may go first (a secondary window is deleted when it closes): the window is then its parent's.
    // A widget tells of its end while its guards still point at it.
    if (owner) {
        connect(owner, &QObject::destroyed, this, [this] {
            owner = nullptr;
            nameOwner();
        });
    }
}

QWidget* Follower::ownerWindow() const
{
    if (!owned)
        return nullptr;
    QWidget* over = owner ? owner.data() : window->parentWidget();
    over = over ? over->window() : nullptr;
    return over != window ? over : nullptr;
}

void Follower::nameOwner() const
{
    QWindow* handle = window->windowHandle();
    if (!handle || !owned)
        return;
    QWidget* over = ownerWindow();
    if (over)
        over->winId(); // the owner needs a native window to be named
    QWindow* overHandle = over ? over->windowHandle() : nullptr;
    handle->setTransientParent(overHandle);
    if (window->isVisible())
        nameShownWindowOwner(handle, overHandle);
}

bool Follower::eventFilter(QObject* watched, QEvent* event)
{
    QWindow* handle = window->windowHandle();
    if (watched == window && event->type() == QEvent::Show && handle) {
        nameOwner();
        // Told before it maps, so the window manager takes it in that layer, wherever it puts a new window.
        handle->setFlag(Qt::WindowStaysOnTopHint, keptOnTopShown());
        // The native window about to be mapped (a change of flags makes a new one).
        handle->installEventFilter(this);
        // Shown while another program has the keyboard, it stays there (see openInTurn).
        forwardDue = !window->testAttribute(Qt::WA_ShowWithoutActivating);
    } else if (watched == window && event->type() == QEvent::Hide) {
        forwardDue = false;
    } else if (watched == handle && event->type() == QEvent::Expose && forwardDue && handle->isExposed()) {
        forwardDue = false;
        const bool above = keptOnTopShown();
        // Taken in beside the window with the keyboard at first (focus-stealing prevention), it comes to the top
        // of the layer as it changes layers.
        if (above)
            keepAbove(handle, false);
        keepAbove(handle, above);
        window->raise();
        window->activateWindow();
        if (above)
            standAboveKeptOnTopSoon();
    }
    return false;
}

Follower* followerOf(const QWidget* window)
{
    return window->findChild<Follower*>(QString(), Qt::FindDirectChildrenOnly);
}

Follower* follow(QWidget* window)
{
    // The windows it may belong to show later: its boxes wait until they are on screen.
    BoxQueue::watchWindowsShown();
    watchKeptOnTop();
    Follower* follower = followerOf(window);
    return follower ? follower : new Follower(window);
}

} // namespace

void belongTo(QWidget* window, QWidget* owner)
{
    if (window->windowType() != Qt::Dialog)
        window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    Follower* follower = follow(window);
    follower->setOwner(true, owner);
    follower->nameOwner();
}

void comeForwardWhenShown(QWidget* window)
{
    follow(window)->setOwner(false, nullptr);
}

QWidget* ownerOf(const QWidget* window)
{
    const Follower* follower = followerOf(window);
    return follower ? follower->ownerWindow() : nullptr;
}

#include "ownedwindows.moc"
