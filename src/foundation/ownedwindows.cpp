#include "ownedwindows.h"

#include "boxqueue.h"
#include "windowhints.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace {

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
        // The native window about to be mapped (a change of flags makes a new one).
        handle->installEventFilter(this);
        // Shown while another program has the keyboard, it stays there (see openInTurn).
        forwardDue = !window->testAttribute(Qt::WA_ShowWithoutActivating);
    } else if (watched == window && event->type() == QEvent::Hide) {
        forwardDue = false;
    } else if (watched == handle && event->type() == QEvent::Expose && forwardDue && handle->isExposed()) {
        forwardDue = false;
        window->raise();
        window->activateWindow();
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
