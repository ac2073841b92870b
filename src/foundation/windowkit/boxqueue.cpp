#include "boxqueue.h"

#include "ownedwindows.h"
#include "windowhints.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// How far a chain of owners is followed: far beyond any the client builds.
constexpr int longestOwnerChain = 16;

bool anotherProgramInUse()
{
    return QGuiApplication::applicationState() != Qt::ApplicationActive && keyboardInAnotherProgram();
}

void askForAttention(QWidget* box)
{
    QApplication::alert(box);
    if (QWindow* handle = box->windowHandle())
        setUrgent(handle, true);
}

// The box is shown as any other from now on.
void stopAskingForAttention(QWidget* box)
{
    if (!box->testAttribute(Qt::WA_ShowWithoutActivating))
        return;
    box->setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (QWindow* handle = box->windowHandle())
        setUrgent(handle, false);
}

// The top-level widget shown in `window`; null for none.
QWidget* widgetOf(const QWindow* window)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto shownIn = [window](const QWidget* widget) { return window && widget->windowHandle() == window; };
    const auto found = std::find_if(windows.cbegin(), windows.cend(), shownIn);
    return found != windows.cend() ? *found : nullptr;
}

} // namespace

BoxQueue& BoxQueue::instance()
{
    static QPointer<BoxQueue> queue;
    if (!queue)
        queue = new BoxQueue;
    return *queue;
}

// A child of the application, gone with it.
BoxQueue::BoxQueue() : QObject(QCoreApplication::instance())
{
    QCoreApplication::instance()->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Not when the keyboard only passed between the client's windows, or went nowhere (a minimised window):
        // a box brought forward then would undo what the user asked the window manager for.
        if (state != Qt::ApplicationActive) {
            awayInAnotherProgram = awayInAnotherProgram || keyboardInAnotherProgram();
            return;
        }
        if (awayInAnotherProgram)
            userCameBack();
        awayInAnotherProgram = false;
    });
}

const QWidget* BoxQueue::queueOf(const QWidget* window)
{
    const QWidget* root = window;
    for (int step = 0; step < longestOwnerChain; ++step) {
        const QWidget* owner = ownerOf(root);
        if (!owner)
            break;
        root = owner;
    }
    return root;
}

void BoxQueue::openInTurn(QWidget* box)
{
    instance().add(box);
}

bool BoxQueue::waitsForTurn(const QWidget* box)
{
    const std::vector<Turn>& turns = instance().turns;
    return std::any_of(turns.cbegin(), turns.cend(), [box](const Turn& turn) { return turn.box == box && !turn.open; });
}

void BoxQueue::watchWindowsShown()
{
    instance();
}

void BoxQueue::add(QWidget* box)
{
    if (std::any_of(turns.cbegin(), turns.cend(), [box](const Turn& turn) { return turn.box == box; }))
        return;
    turns.push_back({box, false});
    connect(box, &QObject::destroyed, this, &BoxQueue::answered, Qt::UniqueConnection);
    openDue();
}

void BoxQueue::openDue()
{
    // Opening a box may ask for another (its showing tells of a failed save): indexes, not iterators.
    for (std::size_t index = 0; index < turns.size(); ++index) {
        if (turns[index].box && !turns[index].open && mayOpen(index))
            open(index);
    }
    callMinimisedOwners();
}

void BoxQueue::callMinimisedOwners()
{
    for (const Turn& turn : turns) {
        QWidget* owner = turn.box && !turn.open ? ownerOf(turn.box) : nullptr;
        if (!owner || !owner->isMinimized() || calledBack.contains(owner))
            continue;
        calledBack << owner;
        askForAttention(owner);
    }
}

bool BoxQueue::mayOpen(std::size_t index) const
{
    const QWidget* box = turns[index].box;
    const QWidget* owner = ownerOf(box);
    if (owner && owner->isMinimized())
        return false;
    if (owner && std::any_of(mapping.cbegin(), mapping.cend(), [owner](const QPointer<QWidget>& shown) { return shown == owner; }))
        return false;
    const QWidget* queue = queueOf(box);
    for (std::size_t other = 0; other < turns.size(); ++other) {
        const Turn& turn = turns[other];
        if (other != index && turn.box && (turn.open || other < index) && queueOf(turn.box) == queue)
            return false;
    }
    return true;
}

void BoxQueue::open(std::size_t index)
{
    turns[index].open = true;
    const QPointer<QWidget> box = turns[index].box;
    // Another program's keys never reach the box: Enter typed there would answer it unseen.
    const bool quiet = anotherProgramInUse();
    awayInAnotherProgram = awayInAnotherProgram || quiet;
    box->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    QWidget* owner = ownerOf(box);
    if (owner && calledBack.removeAll(owner) > 0 && owner->windowHandle())
        setUrgent(owner->windowHandle(), false);
    box->show();
    if (box && quiet)
        askForAttention(box);
}

void BoxQueue::answered(const QObject* box)
{
    const auto isOver = [box](const Turn& turn) { return !turn.box || (turn.open && turn.box == box); };
    const std::size_t before = turns.size();
    turns.erase(std::remove_if(turns.begin(), turns.end(), isOver), turns.end());
    // Once the window system has taken the closed box away: the next one then takes the focus from the window
    // the closed one left it to.
    if (turns.size() != before)
        QMetaObject::invokeMethod(this, &BoxQueue::openDue, Qt::QueuedConnection);
}

void BoxQueue::exposed(const QWindow* window)
{
    const auto isOnScreen = [window](const QPointer<QWidget>& shown) {
        return !shown || shown->windowHandle() == window;
    };
    const int before = mapping.size();
    mapping.erase(std::remove_if(mapping.begin(), mapping.end(), isOnScreen), mapping.end());
    if (mapping.size() != before)
        openDue();
}

void BoxQueue::userCameBack()
{
    const QWidget* active = widgetOf(QGuiApplication::focusWindow());
    if (!active)
        return;
    const QWidget* queue = queueOf(active);
    QList<QPointer<QWidget>> open;
    for (const Turn& turn : turns) {
        if (turn.open && turn.box && queueOf(turn.box) == queue)
            open << turn.box;
    }
    for (const QPointer<QWidget>& box : open) {
        if (!box)
            continue;
        stopAskingForAttention(box);
        box->raise();
        box->activateWindow();
    }
}

bool BoxQueue::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A window restored from the task bar: the boxes that waited for it open over it.
    if (type == QEvent::WindowStateChange && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()
        && !static_cast<QWidget*>(watched)->isMinimized()) {
        QMetaObject::invokeMethod(this, &BoxQueue::openDue, Qt::QueuedConnection);
        return false;
    }
    // The user turned to a box that asked for attention.
    if (type == QEvent::WindowActivate && watched->isWidgetType()) {
        stopAskingForAttention(static_cast<QWidget*>(watched));
        return false;
    }
    if (type == QEvent::Expose) {
        const auto* window = qobject_cast<QWindow*>(watched);
        if (window && window->isExposed())
            exposed(window);
        return false;
    }
    if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous() || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow())
        return false;
    const bool wasMapping = mapping.removeAll(window) > 0;
    if (type == QEvent::Show) {
        mapping.append(window);
        return false;
    }
    // Hidden before it was on screen (a dialog answered at once): the boxes that waited for it wait no more.
    if (wasMapping)
        QMetaObject::invokeMethod(this, &BoxQueue::openDue, Qt::QueuedConnection);
    answered(window);
    return false;
}
