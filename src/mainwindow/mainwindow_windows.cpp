// The secondary control windows: up to eight phones in windows of their own, registered by device id, their
// release when they close, their step to another phone, their frame-rate level and their arrangement.
#include "mainwindow.h"

#include "appoptions.h"
#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "ownedwindows.h"
#include "phone.h"
#include "screenplacement.h"
#include "secondaryarrangement.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

namespace {

constexpr int maxSecondaryWindows = 8;
constexpr QSize secondarySize(352, 698);

// The tile a control window may take: the device is registered, its tile exists, is switched on and no
// window controls it.
std::shared_ptr<Phone> freeTile(const QSharedPointer<Device::DevicePhone>& dev)
{
    if (!dev)
        return nullptr;
    std::shared_ptr<Phone> tile = dev->getPhone();
    if (!tile || !tile->getOnOff() || tile->isInControl())
        return nullptr;
    return tile;
}

} // namespace

// The complete set, since setWindowFlags replaces all flags of a window: one left out here would
// be lost on the next change.
Qt::WindowFlags MainWindow::controlWindowFlags(bool onTop)
{
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (onTop)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

// A copy of the map: changing it neither registers nor releases a window, and its pointers turn
// null when their windows are deleted.
QMap<QString, QPointer<ControlWindowDialog>> MainWindow::secondaryWindows() const
{
    return secondaryWindows_;
}

// New flags hide a shown window, and a hidden window reports closeSig: the window is kept and shown again.
void MainWindow::reflagSecondaryWindow(ControlWindowDialog* window, Qt::WindowFlags flags)
{
    // Blocks the window's signals until the function returns, so neither the hide nor the show
    // below reaches releaseSecondaryWindow.
    const QSignalBlocker quiet(window);
    const bool visible = window->isVisible();
    window->setWindowFlags(flags);
    if (visible)
        window->show();
}

void MainWindow::mulitActSlot(QString id, bool msg)
{
    const QSharedPointer<Device::DevicePhone> dev = deviceById(id);
    // Comes before the look-up of an open window, so a device with either bit set does not even
    // get its existing window brought forward.
    if (!dev || (dev->getDeviceState() & (0x10 | 0x20)))
        return;
    // One window per device id. Looked up before the limit is tested, so an open window can still
    // be brought forward when eight are registered.
    if (ControlWindowDialog* open = secondaryWindows_.value(id)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
    }
    // With seven entries an eighth window is still made; with eight the request ends here, and msg
    // only decides whether the user is told.
    if (secondaryWindows_.size() >= maxSecondaryWindows) {
        if (msg)
            SHowMassage(QStringLiteral("最多同时打开8个窗口"), QStringLiteral("提示"), 3000);
        return;
    }
    // Tested before the window is created, so a refusal leaves nothing to undo.
    const std::shared_ptr<Phone> tile = freeTile(dev);
    if (!tile)
        return;
    // Has no parent that would delete it: releaseSecondaryWindow does that once the window reports
    // closeSig.
    auto* window = new ControlWindowDialog(nullptr, true);
    // Flagged before it is first shown: the hide a change of flags causes would release it.
    window->setWindowFlags(controlWindowFlags(AppOptions::instance().cb_ControlTop.get()));
    comeForwardWhenShown(window);
    window->setMinimumSize(secondarySize);
    window->resize(secondarySize);
    window->moveToCenter(window);
    window->setOrder(dev->getOrder());
    connect(window, &ControlWindowDialog::uploadFile, this, &MainWindow::uploadFiles);
    connect(window, &ControlWindowDialog::PasteSig, this, &MainWindow::PasteSlot);
    connect(window, &ControlWindowDialog::newPhoneSig, this, &MainWindow::NewSpecPhone);
    connect(window, &ControlWindowDialog::ControlIDChanged, this, &MainWindow::ControlIDChangedSlot);
    // By the window: after a failed step its id no longer names the phone it is registered under.
    connect(window, &ControlWindowDialog::closeSig, this, [this, window] { releaseSecondaryWindow(window); });
    // Registered before the two calls at the end: the arrangement takes its windows from this map
    // and is what first shows the new one, and the level is worked out from the map's size.
    secondaryWindows_.insert(id, window);
    tile->setSecondaryControlRender(window->controlRender());
    arrangeSecondaryWindows(JoinSecondaries);
    updateSecondaryLevel();
}

// Undoes the registration: the entries go, the tiles lose their render target and the remaining
// windows get a level for the smaller count. A repeated closeSig finds no entry and does nothing.
void MainWindow::releaseSecondaryWindow(ControlWindowDialog* window)
{
    const QStringList ids = secondaryWindows_.keys(window);
    if (ids.isEmpty())
        return;
    for (const QString& id : ids) {
        secondaryWindows_.remove(id);
        if (const QSharedPointer<Device::DevicePhone> dev = deviceById(id))
            if (const std::shared_ptr<Phone> tile = dev->getPhone())
                tile->setSecondaryControlRender(nullptr);
    }
    // Deferred because this runs inside the window's own closeSig; deleting it at once would
    // destroy the sender in the middle of its signal.
    window->deleteLater();
    updateSecondaryLevel();
}

// Moves a control window from one phone to another. It relies on sender(), so it works only as a
// slot of the window's signal; a direct call returns without effect.
void MainWindow::ControlIDChangedSlot(QString oldID, QString newID)
{
    auto* window = qobject_cast<ControlWindowDialog*>(sender());
    if (oldID == newID || !window)
        return;
    const QSharedPointer<Device::DevicePhone> next = deviceById(newID);
    const std::shared_ptr<Phone> nextTile = freeTile(next);
    // The map is still untouched here, so a window whose next tile is not free stays registered
    // under the old id.
    if (!nextTile)
        return;
    // This window is not one of the secondary ones: a secondary window registered for the old
    // phone is closed, and the next phone is passed on through its tile.
    if (!window->isMulit()) {
        if (ControlWindowDialog* registered = secondaryWindows_.value(oldID))
            registered->close();
        nextTile->handToControl();
        return;
    }
    secondaryWindows_.insert(newID, window);
    if (const QSharedPointer<Device::DevicePhone> previous = deviceById(oldID)) {
        if (const std::shared_ptr<Phone> oldTile = previous->getPhone()) {
            // Lets freeTile accept the old phone again.
            oldTile->setInControl(false);
            oldTile->setSecondaryControlRender(nullptr);
        }
        secondaryWindows_.remove(oldID);
        // The order number goes with the phone, so the next arrangement sorts the window by its
        // new one.
        window->setOrder(next->getOrder());
        nextTile->setSecondaryControlRender(window->controlRender());
    }
    updateSecondaryLevel();
}

void MainWindow::updateSecondaryLevel()
{
    const int level = secondaryLevel(secondaryWindows_.size());
    for (const QPointer<ControlWindowDialog>& window : qAsConst(secondaryWindows_))
        if (window)
            window->setLevel(level);
}

// An id without an entry is taken to be shown in the main control window. For a registered one the
// hide is reported as closeSig, which also releases the window.
void MainWindow::hideControlWindowOf(const QString& id)
{
    if (!secondaryWindows_.contains(id))
        mainControl->hide();
    else if (ControlWindowDialog* window = secondaryWindows_.value(id))
        window->hide();
}

void MainWindow::closeSecondaryWindows()
{
    // Each close releases its window, which changes the map.
    const QList<QPointer<ControlWindowDialog>> windows = secondaryWindows_.values();
    for (const QPointer<ControlWindowDialog>& window : windows) {
        // The list holds guarded pointers, so a window deleted while an earlier one was closing is
        // skipped.
        if (!window)
            continue;
        qDebug() << "close control dialog:";
        window->close();
    }
}

// The windows in ascending order number, ties in the map's order (ascending device id).
QList<ControlWindowDialog*> MainWindow::secondariesByOrder() const
{
    QList<ControlWindowDialog*> windows;
    // A window registered under two ids is taken once.
    for (const QPointer<ControlWindowDialog>& window : secondaryWindows_)
        if (window && !windows.contains(window))
            windows.append(window);
    // Order numbers 3, 1, 3 for ids a, b, c give b, a, c.
    std::stable_sort(windows.begin(), windows.end(),
                     [](ControlWindowDialog* a, ControlWindowDialog* b) { return a->getOrder() < b->getOrder(); });
    return windows;
}

// Each placement's index counts in states, which is filled in the same sequence as windows; the
// two must stay parallel.
void MainWindow::placeSecondaries(int mode)
{
    const QList<ControlWindowDialog*> windows = secondariesByOrder();
    QVector<SecondaryWindowState> states;
    for (ControlWindowDialog* window : windows)
        states.append({window->getOrder(), window->size(), window->isSorted(), window->pos().y()});
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    for (const SecondaryPlacement& placement : placeSecondaryWindows(states, mode, screen)) {
        ControlWindowDialog* window = windows.at(placement.index);
        // Read back through isSorted() as input to the next arrangement.
        window->setSorted(true);
        moveOnScreen(window, placement.position);
        window->showNormal();
        // Raised one after another, so where windows overlap the later placement lies on top.
        window->raise();
        window->activateWindow();
    }
}

void MainWindow::arrangeSecondaryWindows(int mode)
{
    switch (mode) {
    case TileSecondaries:
    case StackSecondaries:
    case JoinSecondaries:
        placeSecondaries(mode);
        break;
    case MinimiseSecondaries:
        for (const QPointer<ControlWindowDialog>& window : qAsConst(secondaryWindows_))
            if (window)
                window->showMinimized();
        break;
    case RestoreSecondaries:
        // Only shows the windows again; unlike the placing modes it computes no new positions.
        for (ControlWindowDialog* window : secondariesByOrder())
            window->showNormal();
        break;
    case CloseSecondaries:
        closeSecondaryWindows();
        break;
    default:
        break;
    }
}
