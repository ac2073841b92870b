#include "devicemanager.h"

#include "appoptions.h"
#include "phone.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "plistview.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QTimerEvent>

#include <algorithm>
#include <vector>

namespace Device {

namespace {

DeviceManager* registry = nullptr;

constexpr int countPauseFactor = 10;
constexpr int countPauseLimitMs = 1000;

bool operable(int state)
{
    return !(state & (DeviceMaintenance | DeviceExchanging));
}

bool sortedBefore(const QSharedPointer<DevicePhone>& a, const QSharedPointer<DevicePhone>& b)
{
    if (a->getOrder() != b->getOrder())
        return a->getOrder() < b->getOrder();
    return a->getIndexID() > b->getIndexID();
}

} // namespace

static void stopRegistryWorker()
{
    if (DeviceManager* registry = DeviceManager::instance())
        registry->stopReconnectWorker();
}

void DeviceManager::create(PListView* listView, PhonePanel* panel)
{
    if (registry)
        return;
    registry = new DeviceManager(listView, panel);
    // The registry lives until the process ends, but the application's destructor waits for the global pool's
    // tasks: the endless worker has to leave first. Post routines run before that wait.
    qAddPostRoutine(stopRegistryWorker);
}

DeviceManager* DeviceManager::instance()
{
    return registry;
}

void DeviceManager::destroy()
{
    delete registry; // its destructor forgets it
}

DeviceManager::DeviceManager(PListView* listView, PhonePanel* panel)
    : listView(listView)
    , panel(panel)
{
    // A scan changes many devices at once: their counts are taken once, when the GUI thread is next idle. The
    // count walks every device, so the next one waits ten times as long as this one took: counting takes at
    // most a tenth of the GUI thread while a large account's rows come in.
    countTimer.setSingleShot(true);
    countTimer.setInterval(0);
    connect(&countTimer, &QTimer::timeout, this, [this] {
        QElapsedTimer took;
        took.start();
        refreshDevNums(countTotal);
        countTotal = false;
        countTimer.setInterval(int(qMin(took.elapsed() * countPauseFactor, qint64(countPauseLimitMs))));
    });
    connect(this, &DeviceManager::refreshDevNumsReq, this, [this](bool total) {
        countTotal = countTotal || total;
        if (!countTimer.isActive())
            countTimer.start();
    });
    startTicking();
    QThreadPool::globalInstance()->start([this] { runReconnectWorker(); });
}

DeviceManager::~DeviceManager()
{
    stopReconnectWorker();
    QMutexLocker lock(&mutex);
    for (const QSharedPointer<DevicePhone>& dev : qAsConst(devices)) {
        switchOffLocked(dev->getDeviceId());
        // The devices, their machines and rows may outlive this registry; their watchers refer to it.
        if (const QSharedPointer<PListItem> row = dev->getListItem())
            row->setWatcher({});
        if (const QPointer<DeviceReconnectState> machine = dev->ReconnectState())
            machine->setRunWatcher({});
        if (DevicePhoneSate* const machine = dev->startStopMachine())
            machine->setWakeWatcher({});
    }
    devices.clear();
    byId.clear();
    if (registry == this)
        registry = nullptr;
}

bool DeviceManager::stopReconnectWorker(int timeoutMs)
{
    if (workerStopped)
        return true;
    {
        QMutexLocker lock(&reconnectingMutex);
        running = false;
        reconnectAnnounced.wakeAll();
    }
    workerStopped = workerDone.tryAcquire(1, timeoutMs);
    return workerStopped;
}

void DeviceManager::runReconnectWorker()
{
    while (running) {
        QList<QWeakPointer<DevicePhone>> pass;
        {
            // Nothing reconnecting, which is nearly always: sleep until a run is announced.
            QMutexLocker lock(&reconnectingMutex);
            while (running && reconnecting.isEmpty())
                reconnectAnnounced.wait(&reconnectingMutex);
            pass = reconnecting.values();
        }
        for (const QWeakPointer<DevicePhone>& weak : qAsConst(pass)) {
            if (!running)
                break;
            const QSharedPointer<DevicePhone> dev = weak.toStrongRef();
            if (!dev || dev->getDeviceState() == DeviceGone)
                continue;
            if (const QPointer<DeviceReconnectState> machine = dev->ReconnectState())
                machine->process();
        }
        dropRestingMachines();
        QThread::msleep(TickIntervalMs);
    }
    workerDone.release();
}

// A start that comes in meanwhile announces its run after it set the state, so it is never dropped here.
void DeviceManager::dropRestingMachines()
{
    QMutexLocker lock(&reconnectingMutex);
    for (auto it = reconnecting.begin(); it != reconnecting.end();) {
        const QSharedPointer<DevicePhone> dev = it->toStrongRef();
        const QPointer<DeviceReconnectState> machine = dev ? dev->ReconnectState() : nullptr;
        if (!machine || !isActive(machine->state()))
            it = reconnecting.erase(it);
        else
            ++it;
    }
}

void DeviceManager::startTicking()
{
    if (!tickTimer)
        tickTimer = startTimer(TickIntervalMs, Qt::CoarseTimer);
}

// Resting machines would skip the tick anyway; walking only the others keeps the tick short with many devices.
// With none awake the timer pauses: an idle wake-up every 5 ms costs more than all the tick's work.
void DeviceManager::timerEvent(QTimerEvent* event)
{
    Q_UNUSED(event)
    QMap<int, DevicePhoneSate*> pass;
    {
        QMutexLocker activeLock(&startStopMutex);
        if (startStopActive.isEmpty()) {
            killTimer(tickTimer);
            tickTimer = 0;
            return;
        }
    }
    QMutexLocker lock(&mutex);
    {
        QMutexLocker activeLock(&startStopMutex);
        pass = startStopActive;
    }
    int transitions = 0;
    for (DevicePhoneSate* const machine : qAsConst(pass)) {
        if (machine->shouldSkipTick())
            continue;
        machine->DealEvent();
        if (++transitions == TransitionsPerTick)
            break;
    }
    dropRestingStartStop();
}

// A machine woken meanwhile set its flag before it announced itself, so it is never dropped here; one that
// joins after this finds the set empty and starts the timer again.
void DeviceManager::dropRestingStartStop()
{
    QMutexLocker lock(&startStopMutex);
    for (auto it = startStopActive.begin(); it != startStopActive.end();)
        it = (*it)->isResting() ? startStopActive.erase(it) : std::next(it);
}

void DeviceManager::watchStartStop(DevicePhoneSate* machine, int index)
{
    // Small enough to live inside the std::function: no allocation per device.
    const auto join = [this, index](DevicePhoneSate* woken) {
        QMutexLocker lock(&startStopMutex);
        if (startStopActive.isEmpty())
            QMetaObject::invokeMethod(this, &DeviceManager::startTicking, Qt::QueuedConnection);
        startStopActive.insert(index, woken);
    };
    machine->setWakeWatcher(join);
    if (!machine->isResting())
        join(machine);
}

QSharedPointer<DevicePhone> DeviceManager::findLocked(const QString& id) const
{
    return byId.value(id);
}

// ---- scanner reports ------------------------------------------------------------------------------------

void DeviceManager::updateDeviceInfo(UpdateDevInfo devinfo)
{
    bool cameBack = false;
    {
        QMutexLocker lock(&mutex);
        if (isAllStarting)
            return;
        const QSharedPointer<DevicePhone> dev = findLocked(devinfo.DevicesID);
        if (!dev)
            return;
        cameBack = leftList.remove(devinfo.DevicesID);
        // A device that left the list takes its row again even when the service row did not change.
        if (!dev->updateDevInfo(devinfo) && !cameBack)
            return;
        dev->applyServiceRow(devinfo);
        if (cameBack)
            addRow(dev);
    }
    if (cameBack)
        emit groupNumChanged();
    emit refreshDevNumsReq(false);
}

void DeviceManager::findANewDeviceShared(QSharedPointer<DevicePhone> dev)
{
    {
        QMutexLocker lock(&mutex);
        addDeviceLocked(dev);
    }
    emit groupNumChanged();
}

// Overlapping scans may both hand over the same device: the first one registered stays, with its row and tile,
// and takes the later one's service row.
void DeviceManager::addDeviceLocked(const QSharedPointer<DevicePhone>& dev)
{
    if (!dev)
        return;
    if (const QSharedPointer<DevicePhone> known = findLocked(dev->getDeviceId())) {
        const UpdateDevInfo row = dev->storedInfo();
        if (!isAllStarting && !row.DevicesID.isEmpty() && known->updateDevInfo(row))
            known->applyServiceRow(row);
        return;
    }
    devices.append(dev);
    byId.insert(dev->getDeviceId(), dev);
    if (dev->getGroup().isEmpty())
        dev->setGroup(QString());
    watchReconnect(dev);
    if (DevicePhoneSate* const machine = dev->startStopMachine())
        watchStartStop(machine, devices.size() - 1);
    addRow(dev);
}

// A machine announces a run as it starts it, on the starter's thread; from then on the worker steps it.
void DeviceManager::watchReconnect(const QSharedPointer<DevicePhone>& dev)
{
    const QPointer<DeviceReconnectState> machine = dev->ReconnectState();
    if (!machine)
        return;
    const QWeakPointer<DevicePhone> weak = dev;
    const QString id = dev->getDeviceId();
    machine->setRunWatcher([this, weak, id] {
        QMutexLocker lock(&reconnectingMutex);
        reconnecting.insert(id, weak);
        reconnectAnnounced.wakeAll();
    });
}

void DeviceManager::addRow(const QSharedPointer<DevicePhone>& dev)
{
    PItemData data;
    data.indexID = dev->getIndexID();
    data.id = dev->getDeviceId();
    data.order = orderText(dev->getOrder());
    data.name = dev->getName();
    data.group = dev->getGroup();
    data.online = (dev->getDeviceState() & DeviceOffline) ? 0 : 1;
    data.status = dev->getDeviceState() == DeviceGone ? 0 : dev->getDeviceState();
    data.expireTime = dev->getExpirationTime();
    data.productType = dev->getProductType();
    data.dataCenterID = dev->getDataCenterID();
    data.customTypeID = dev->getCustomTypeID();
    // A device back in the list gets a new row; the old one, out of the view, no longer reports.
    if (const QSharedPointer<PListItem> old = dev->getListItem())
        old->setWatcher({});
    const QSharedPointer<PListItem> row = listView->addDevice(data);
    dev->setListItem(row);
    DevicePhone* const device = dev.data();
    row->setWatcher([this, device](PListItem::Change change) { rowChanged(*device, change); });
}

// What the row's own signals would bring, queued as they would be: the check box to pChanged, the selection
// to selectedChanged. The device's mirrors follow at once.
void DeviceManager::rowChanged(DevicePhone& dev, PListItem::Change change)
{
    dev.mirrorRow();
    const QSharedPointer<PListItem> row = dev.getListItem();
    if (change == PListItem::Change::Checked) {
        const bool checked = row->isChecked();
        const QString id = row->id();
        QMetaObject::invokeMethod(this, [this, checked, id] { pChanged(checked, id); }, Qt::QueuedConnection);
    } else if (change == PListItem::Change::Selected) {
        const bool selected = row->isPSelected();
        QMetaObject::invokeMethod(this, [this, selected] { selectedChanged(selected); }, Qt::QueuedConnection);
    }
}

void DeviceManager::findOldDevice(QString deviceId)
{
    {
        QMutexLocker lock(&mutex);
        if (const QSharedPointer<DevicePhone> dev = findLocked(deviceId)) {
            switchOffLocked(deviceId);
            dev->setDeviceState(DeviceGone);
            leftList.insert(deviceId);
            listView->removeDevice(deviceId);
            panel->removePhone(deviceId);
        }
    }
    emit groupNumChanged();
}

void DeviceManager::deviceNumChangedSlot()
{
    emit refreshDevNumsReq(true);
}

void DeviceManager::setIsAllStarting(bool value)
{
    QMutexLocker lock(&mutex);
    isAllStarting = value;
}

// ---- lookups --------------------------------------------------------------------------------------------

bool DeviceManager::passes(DevicePhone& dev, FilterType filt, const QString& str)
{
    const int state = dev.getDeviceState();
    if (state == DeviceGone)
        return false;
    const bool shownSelected = dev.isSelected() && dev.isVisible();
    switch (filt) {
    case FilterAll:
        return true;
    case FilterOnline:
        return !(state & DeviceOffline);
    case FilterOffline:
        return state & DeviceOffline;
    case FilterSelected:
        return shownSelected;
    case FilterSelectedOperable:
        return shownSelected && operable(state);
    case FilterSelectedNotExchanging:
        return shownSelected && !(state & DeviceExchanging);
    case FilterGroup: {
        const QString group = dev.getGroup();
        if (str == QLatin1String("noGroup"))
            return group.isEmpty() || group == QLatin1String("----");
        return group == str;
    }
    case FilterStreamStarted:
        return dev.isScrcpyRunning();
    case FilterVisibleOperable:
        return dev.isVisible() && operable(state);
    }
    return false;
}

QList<QSharedPointer<DevicePhone>> DeviceManager::getDeviceList(FilterType filt, QString str)
{
    return sortedWhere([filt, &str](DevicePhone& dev) { return passes(dev, filt, str); });
}

// The ids are looked up outside the lock (a device's id never changes): over a large account that walk held
// the lock long enough to stall the GUI thread's next hand-over of a new device.
QList<QSharedPointer<DevicePhone>> DeviceManager::devicesNotIn(const QSet<QString>& ids)
{
    std::vector<QSharedPointer<DevicePhone>> all;
    {
        // A copy of its own: a shared one would make the GUI thread copy the whole list at its next device.
        QMutexLocker lock(&mutex);
        all.assign(devices.cbegin(), devices.cend());
    }
    QList<QSharedPointer<DevicePhone>> missing;
    for (const QSharedPointer<DevicePhone>& dev : all)
        if (!ids.contains(dev->getDeviceId()))
            missing.append(dev);
    QMutexLocker lock(&mutex);
    return sortedWhereLocked(missing, [](DevicePhone& dev) { return passes(dev, FilterAll, QString()); });
}

QList<QSharedPointer<DevicePhone>> DeviceManager::getCheckedDeviceList(FilterType filt)
{
    return sortedWhere([filt](DevicePhone& dev) { return dev.isChecked() && passes(dev, filt, QString()); });
}

QList<QSharedPointer<DevicePhone>> DeviceManager::sortedWhere(const std::function<bool(DevicePhone&)>& keep)
{
    QMutexLocker lock(&mutex);
    return sortedWhereLocked(devices, keep);
}

QList<QSharedPointer<DevicePhone>> DeviceManager::sortedWhereLocked(const QList<QSharedPointer<DevicePhone>>& among,
                                                                    const std::function<bool(DevicePhone&)>& keep)
{
    QList<QSharedPointer<DevicePhone>> found;
    for (const QSharedPointer<DevicePhone>& dev : among)
        if (keep(*dev))
            found.append(dev);
    // Under the lock: order numbers and row ids change on the GUI thread under it.
    std::sort(found.begin(), found.end(), sortedBefore);
    return found;
}

bool DeviceManager::getDeviceById(QString deviceId, QSharedPointer<DevicePhone>& out)
{
    QMutexLocker lock(&mutex);
    const QSharedPointer<DevicePhone> dev = findLocked(deviceId);
    if (dev)
        out = dev;
    return dev;
}

bool DeviceManager::isDeviceExist(QString deviceId)
{
    QMutexLocker lock(&mutex);
    return findLocked(deviceId);
}

DeviceManager::Known DeviceManager::known()
{
    QMutexLocker lock(&mutex);
    return {byId, leftList}; // shared copies: taken at once, and the GUI thread copies only if it changes them
}

bool DeviceManager::Known::wants(DevicePhone& dev, const UpdateDevInfo& row) const
{
    return left.contains(row.DevicesID) || dev.differsFrom(row);
}

std::shared_ptr<Phone> DeviceManager::getPhone(QString deviceId)
{
    QMutexLocker lock(&mutex);
    return panel->findPhone(deviceId);
}

bool DeviceManager::isInControl(QString id)
{
    QMutexLocker lock(&mutex);
    const QSharedPointer<DevicePhone> dev = findLocked(id);
    const std::shared_ptr<Phone> tile = dev ? dev->getPhone() : nullptr;
    return tile && tile->isInControl();
}

// ---- rows and tiles -------------------------------------------------------------------------------------

void DeviceManager::switchOffLocked(const QString& id)
{
    const QSharedPointer<DevicePhone> dev = findLocked(id);
    if (dev && dev->getPhone())
        dev->setOnoff(false);
}

void DeviceManager::stop_RmPhone(QString deviceId)
{
    QMutexLocker lock(&mutex);
    switchOffLocked(deviceId);
}

void DeviceManager::pChanged(bool checked, QString id)
{
    if (!checked) {
        std::shared_ptr<Phone> tile;
        {
            QMutexLocker lock(&mutex);
            const QSharedPointer<DevicePhone> dev = findLocked(id);
            tile = dev ? dev->getPhone() : nullptr;
        }
        if (!tile)
            return;
        if (tile->isInControl()) {
            tile->setInControl(false);
            emit hideControlDialog(id);
        }
    }
    {
        QMutexLocker lock(&mutex);
        if (checked)
            createPhoneLocked(id);
        else
            switchOffLocked(id);
    }
    emit refreshDevNumsReq(false);
}

void DeviceManager::createPhone(QString id)
{
    QMutexLocker lock(&mutex);
    createPhoneLocked(id);
}

void DeviceManager::createPhoneLocked(const QString& id)
{
    const QSharedPointer<DevicePhone> dev = findLocked(id);
    if (!dev)
        return;
    // Ticking the row again is the user's way of asking for another try.
    dev->clearFetchFailed();
    if (panel->hasPhone(id)) {
        dev->setOnoff(true);
        return;
    }
    dev->clearConnection();
    const std::shared_ptr<Phone> tile =
        panel->addPhone(id, dev->getOrder(), dev->getName(), dev->getGroup(), dev->getIndexID(), QRectF());
    dev->setPhone(tile);
    connectTile(dev, tile);
    const QSharedPointer<PListItem> row = dev->getListItem();
    if (panel->onlySelected() && row)
        row->pSetSelected(true);
    if (dev->isSelected())
        tile->pSetSelected(true);
    dev->setOnoff(true);
}

void DeviceManager::connectTile(const QSharedPointer<DevicePhone>& dev, const std::shared_ptr<Phone>& tile)
{
    DevicePhone* d = dev.data();
    Phone* t = tile.get();
    PListItem* row = dev->getListItem().data();
    const auto keep = [d](const QMetaObject::Connection& c) { d->appendConnection(c); };

    keep(connect(d, &DevicePhone::rmPhone, this, &DeviceManager::stop_RmPhoneFromView, Qt::QueuedConnection));
    if (row) {
        keep(connect(row, &PListItem::selectedChanged, t, &Phone::pSetSelected));
        keep(connect(row, &PListItem::nameChanged, t, &Phone::pSetName));
        keep(connect(row, &PListItem::orderChanged, t, &Phone::pSetOrder));
        keep(connect(row, &PListItem::groupChanged, t, &Phone::pSetGroup));
        connect(t, &Phone::selectedChanged, row, &PListItem::pSetSelected);
        connect(t, &Phone::InControlChanged, row, &PListItem::ControlChanged, Qt::QueuedConnection);
    }
    connect(t, &Phone::updateReq, this, &DeviceManager::updateReq);
    connect(t, SIGNAL(InControlChanged(bool)), d, SLOT(ControlChanged(bool)), Qt::QueuedConnection);
    connect(t, SIGNAL(refreshScreenReq()), d, SLOT(refreshScreen()), Qt::QueuedConnection);
    connect(t, &Phone::reportReconnectSig, d, &DevicePhone::reportReconnect, Qt::QueuedConnection);
    connect(t, &Phone::stopedCloudPhoneSig, d, &DevicePhone::stopedCloudPhoneSlot, Qt::QueuedConnection);
    connect(t, &Phone::IsOfflineChanged, d, &DevicePhone::setIsOffline, Qt::QueuedConnection);
    connect(t, &Phone::disconnectSwSig, d, &DevicePhone::startReconnect, Qt::QueuedConnection);
    connect(t, &Phone::VEXAPaste, d, &DevicePhone::sendStr, Qt::QueuedConnection);
    AppOptions& options = AppOptions::instance();
    keep(connect(&options.cBox_main_p_cloud, &IntOption::valueChanged, d, &DevicePhone::intChanged, Qt::QueuedConnection));
    keep(connect(&options.cBox_main_f_cloud, &IntOption::valueChanged, d, &DevicePhone::intChanged, Qt::QueuedConnection));
}

void DeviceManager::stop_RmPhoneFromView(const QString deviceId)
{
    QSharedPointer<DevicePhone> dev;
    {
        QMutexLocker lock(&mutex);
        dev = findLocked(deviceId);
        // Ticked again while its stream was stopping: the tile stays for the new start.
        if (dev && dev->isChecked())
            return;
        panel->removePhone(deviceId);
    }
    if (dev)
        dev->resetPhone();
}

void DeviceManager::updateReq(const QString& id)
{
    emit itemUpdateReq(id);
}

// ---- selection, counts, groups --------------------------------------------------------------------------

void DeviceManager::selectedChanged(bool selected)
{
    if (!selected) {
        emit selectedAll(false);
    } else {
        const bool all = std::all_of(devices.cbegin(), devices.cend(), [](const QSharedPointer<DevicePhone>& dev) {
            return dev->getDeviceState() == DeviceGone || dev->isSelected();
        });
        if (all)
            emit selectedAll(true);
    }
    emit refreshDevNumsReq(false);
}

void DeviceManager::refreshDevNums(bool total)
{
    int count = 0;
    int online = 0;
    int selected = 0;
    for (const QSharedPointer<DevicePhone>& dev : qAsConst(devices)) {
        if (dev->getDeviceState() == DeviceGone)
            continue;
        ++count;
        if (!(dev->getDeviceState() & DeviceOffline) && dev->isChecked())
            ++online;
        if (dev->isSelected())
            ++selected;
    }
    emit updateDevNums(total ? count : -1, online, selected);
}

QString DeviceManager::moveGroup(QString group, int groupID, const QStringList& ids)
{
    Q_UNUSED(groupID)
    {
        const QSet<QString> moved(ids.cbegin(), ids.cend());
        QMutexLocker lock(&mutex);
        for (const QSharedPointer<DevicePhone>& dev : qAsConst(devices))
            if (moved.contains(dev->getDeviceId()))
                dev->setGroup(group);
    }
    emit groupNumChanged();
    return QString();
}

void DeviceManager::updateGroup(QString oldGroup, QString newGroup)
{
    {
        QMutexLocker lock(&mutex);
        for (const QSharedPointer<DevicePhone>& dev : qAsConst(devices))
            if (dev->getGroup() == oldGroup)
                dev->setGroup(newGroup);
    }
    emit groupNumChanged();
}

void DeviceManager::clearGroup(const QStringList& ids)
{
    moveGroup(QString(), 0, ids);
    emit groupNumChanged();
}

void DeviceManager::modifyOrder(QString id, int order)
{
    QMutexLocker lock(&mutex);
    if (const QSharedPointer<DevicePhone> dev = findLocked(id))
        dev->setOrder(order);
}

void DeviceManager::modifyName(QString id, QString name)
{
    QMutexLocker lock(&mutex);
    if (const QSharedPointer<DevicePhone> dev = findLocked(id))
        dev->setName(name);
}

} // namespace Device
