/*
 * Keeps one device's state in step with its list row, its tile and two helper machines. Setters
 * compare first, store the value, then pass it on, and applyServiceRow runs most of them for a
 * whole service row. The start/stop machine asks for steps through queued signals; slots here
 * carry them out and answer with setStateChrid, which the machine reads on its next pass. Lost
 * streams go to the reconnect machine, whose requests are forwarded to the tile by slot name. One
 * non-recursive mutex guards the fields that pool threads share, so it is released before calling
 * anything that takes it again.
 */
#include "devicephone.h"

#include "appoptions.h"
#include "devicepool.h"
#include "deviceservicecalls.h"
#include "plistitem.h"


#include "phone.h"

#include <QDebug>
#include <QThread>
#include <QThreadPool>

namespace Device {

namespace {

constexpr int fetchAttempts = 3;
// The pause follows each failed attempt, the last one included, so three failures hold the calling
// thread for at least 3 seconds.
constexpr unsigned long fetchPauseMs = 1000;

const QString qualityCommand = QStringLiteral("set:maxSize=%1,bit-rate=%2,fps=%3");

// Quality of a stream by option value: the tile set while not in control, the control set while in control.
struct StreamPreset {
    // maxSize and bitRate are read with the same index, from the size option; fps has an index of
    // its own, from the rate option.
    int maxSize[4];
    int bitRate[4];
    int fps[4];
};
const StreamPreset tilePreset{{256, 512, 1024, 1280}, {2000000, 4000000, 7000000, 8000000}, {4, 6, 10, 20}};
const StreamPreset controlPreset{{512, 1024, 1280, 1920}, {1024, 2048, 2560, 3840}, {15, 35, 50, 0}};

// An option value outside the four preset entries picks the nearest end instead of reading past
// the array: -1 gives 0 and 7 gives 3.
int clampIndex(int value)
{
    return qBound(0, value, 3);
}

// The level indexes a five-entry table, so it must lie in 0..4; setFpsLevel passes 1..4. Level 3
// with adjust 1 gives size 1024, bit rate 2048 and 2 * 1 + 8 = 10 fps.
QString fixedLevelCommand(int level, int adjust)
{
    const bool high = level <= 2;
    const int fpsBase[] = {0, 16, 12, 8, 7};
    return qualityCommand.arg(high ? 1280 : 1024).arg(high ? 2560 : 2048).arg(2 * adjust + fpsBase[level]);
}

// The row id, data centre and custom type do not count: a row that differs only there is the same row.
bool sameRow(const UpdateDevInfo& a, const UpdateDevInfo& b)
{
    return a.DevicesID == b.DevicesID && a.ManufacturerType == b.ManufacturerType && a.type == b.type
        && a.Name == b.Name && a.group == b.group && a.OrdinalNumber == b.OrdinalNumber && a.Status == b.Status
        && a.ServerToken == b.ServerToken && a.ExpirationTime == b.ExpirationTime && a.ProductType == b.ProductType;
}

QMutex reconnectClockMutex;
std::function<qint64()> reconnectClockSource; // empty: the machine's own monotonic default

// Hands out a copy taken under the lock, so the clock itself is called without it and a later
// setReconnectClock leaves existing devices on the clock they were made with.
std::function<qint64()> reconnectClock()
{
    QMutexLocker lock(&reconnectClockMutex);
    return reconnectClockSource;
}

} // namespace

void DevicePhone::setReconnectClock(std::function<qint64()> clock)
{
    QMutexLocker lock(&reconnectClockMutex);
    reconnectClockSource = std::move(clock);
}

// The id has to be in place before connectReconnectMachine runs, because that passes it on to the
// reconnect machine.
DevicePhone::DevicePhone(QString id, DeviceType type, QString name, QObject* parent)
    : QObject(parent)
    , id(std::move(id))
    , type(type)
    , name(std::move(name))
    , stateMachine(new DevicePhoneSate)
{
    connectMachine();
    connectReconnectMachine();
}

DevicePhone::DevicePhone(QObject* parent)
    : DevicePhone(QString(), DeviceType(4), QString(), parent)
{
}

DevicePhone::~DevicePhone()
{
    if (reconnectMachine) {
        // Its announcement must not reach this device, which may be going on another thread than its own.
        reconnectMachine->disconnect(this);
        reconnectMachine->reset();
    }
    // These connections were made elsewhere and handed in through appendConnection; they are cut
    // while the device's members still exist.
    clearConnection();
    // The machine was created without a parent, so no QObject tree deletes it.
    delete stateMachine.data();
}

void DevicePhone::connectMachine()
{
    // The machine emits on the GUI thread with locks held; the slots take the device's and the machine's locks.
    connect(stateMachine, &DevicePhoneSate::startShellSig, this, &DevicePhone::startAdbShellSlotFace, Qt::QueuedConnection);
    connect(stateMachine, &DevicePhoneSate::startScrcpySig, this, &DevicePhone::startScrcpySlotFace, Qt::QueuedConnection);
    connect(stateMachine, &DevicePhoneSate::stopShellSig, this, &DevicePhone::stopAdbShellSlot, Qt::QueuedConnection);
}

// The machine looks at the device's own tile: the one the registry handed it, gone once the tile left the wall.
void DevicePhone::connectReconnectMachine()
{
    DeviceReconnectState::World world;
    world.clock = reconnectClock();
    // The machine calls this whenever it wants to know about the tile, so the answer follows
    // setPhone and resetPhone instead of being fixed here. The local shared pointer keeps the tile
    // alive during the check.
    world.tile = [this] {
        const std::shared_ptr<Phone> phone = getPhone();
        if (!phone)
            return DeviceReconnectState::Tile::Gone;
        return phone->isSucReconnect() ? DeviceReconnectState::Tile::Connected : DeviceReconnectState::Tile::Down;
    };
    reconnectMachine = new DeviceReconnectState(this, std::move(world));
    reconnectMachine->setDeviceId(id);
    DeviceReconnectState* m = reconnectMachine;
    connect(m, &DeviceReconnectState::stateChanged, this, &DevicePhone::onReconnectStateChanged, Qt::QueuedConnection);
    connect(m, &DeviceReconnectState::restartSwRequired, this, &DevicePhone::onRestartSwRequired, Qt::QueuedConnection);
    connect(m, &DeviceReconnectState::closeControlRequired, this, &DevicePhone::onCloseControlRequired,
            Qt::QueuedConnection);
    connect(m, &DeviceReconnectState::manualDisconnect, this, &DevicePhone::onManualDisconnect, Qt::QueuedConnection);
}

QString DevicePhone::getName()
{
    QMutexLocker lock(&mutex);
    return name;
}

QString DevicePhone::getGroup()
{
    QMutexLocker lock(&mutex);
    return group;
}

// The caller gets its own share of the tile, which keeps it alive even if resetPhone runs
// meanwhile. It takes the mutex, so it must not be called with the mutex held.
std::shared_ptr<Phone> DevicePhone::getPhone()
{
    QMutexLocker lock(&mutex);
    return tile;
}

UpdateDevInfo DevicePhone::storedInfo()
{
    QMutexLocker lock(&mutex);
    return info;
}

bool DevicePhone::isOffline()
{
    return stateMachine->isOffline();
}

bool DevicePhone::isScrcpyRunning()
{
    QMutexLocker lock(&mutex);
    return started;
}

bool DevicePhone::isExpired()
{
    return stateMachine->isExpired();
}

// An empty group is stored as "----", so going from one to the other is no change. Returns whether
// the group changed.
bool DevicePhone::setGroup(QString g)
{
    if (g.isEmpty())
        g = QStringLiteral("----");
    {
        QMutexLocker lock(&mutex);
        if (g == group)
            return false;
        group = g;
    }
    // The row is told after the lock is released: its setter signals onwards, and a receiver that
    // calls getGroup would otherwise deadlock.
    if (row)
        row->pSetGroup(g);
    return true;
}

void DevicePhone::setName(QString n)
{
    {
        QMutexLocker lock(&mutex);
        if (n == name)
            return;
        name = n;
    }
    if (row)
        row->pSetName(n);
}

void DevicePhone::setOrder(int v)
{
    if (v == order)
        return;
    order = v;
    if (row)
        row->pSetOrder(v);
}

void DevicePhone::setIndexID(int v)
{
    if (v == indexID)
        return;
    indexID = v;
    changeRow([v](PItemData& d) { d.indexID = v; });
}

void DevicePhone::setDataCenterID(int v)
{
    if (v == dataCenterID)
        return;
    dataCenterID = v;
    changeRow([v](PItemData& d) { d.dataCenterID = v; });
}

void DevicePhone::setCustomTypeID(int v)
{
    if (v == customTypeID)
        return;
    customTypeID = v;
    changeRow([v](PItemData& d) { d.customTypeID = v; });
}

// Without a row the change is dropped, the device's own field already holding the value. Outside a
// batch each call reads, changes and writes back the whole record.
void DevicePhone::changeRow(const std::function<void(PItemData&)>& change)
{
    if (!row)
        return;
    if (rowBatch) {
        change(*rowBatch);
        rowBatchChanged = true;
        return;
    }
    PItemData data = row->itemData();
    change(data);
    row->setItemData(data);
}

// The name, group and order reach the row through its own setters, which tell the tile; the other fields
// of the row's record change without signals and are written to it together, once.
void DevicePhone::applyServiceRow(const UpdateDevInfo& r)
{
    setOrder(r.OrdinalNumber);
    setGroup(r.group);
    setName(r.Name);
    // The copy must be taken after the order, group and name were set: it is written back whole at
    // the end and would otherwise restore their old values.
    PItemData record = row ? row->itemData() : PItemData();
    rowBatch = &record;
    rowBatchChanged = false;
    setDeviceState(r.Status);
    setExpirationTime(r.ExpirationTime);
    setProductType(r.ProductType);
    setIndexID(r.ID);
    setDataCenterID(r.DataCenterID);
    setCustomTypeID(r.CustomTypeID);
    // The pointer refers to a local variable, so it is cleared before returning; later changeRow
    // calls then write to the row directly again.
    rowBatch = nullptr;
    if (rowBatchChanged)
        row->setItemData(record);
}

// Unchanged bits end here, leaving the row, machine and tile untouched. Otherwise the online flag
// is derived from the DeviceOffline bit alone, while the full bits go to the row and the tile.
void DevicePhone::setDeviceState(int bits)
{
    if (bits == state)
        return;
    state = bits;
    const bool online = !(bits & DeviceOffline);
    changeRow([&](PItemData& d) {
        d.online = online ? 1 : 0;
        d.status = bits;
    });
    tileStatus = bits;
    // This can end the machine's rest: a running device whose stream is not up is visited again
    // once the service reports it online.
    stateMachine->setOnline(online);
    if (const std::shared_ptr<Phone> t = getPhone()) {
        t->setDevOffline(!online);
        t->setStatus(bits);
        t->update();
    }
}

void DevicePhone::setExpirationTime(qint64 t)
{
    if (t == expiration)
        return;
    expiration = t;
    changeRow([t](PItemData& d) { d.expireTime = t; });
    // The machine compares this with the current time in whole seconds, so the value is in
    // seconds, not milliseconds.
    stateMachine->setExpiration(t);
    if (const std::shared_ptr<Phone> p = getPhone())
        p->setExpireTime(t);
}

void DevicePhone::setProductType(int v)
{
    if (v == productType)
        return;
    productType = v;
    changeRow([v](PItemData& d) { d.productType = v; });
    if (const std::shared_ptr<Phone> p = getPhone())
        p->setVipType(v);
}

// Returns true if the row was stored. One that sameRow calls equal is not, so storedInfo keeps the
// earlier row id, data centre and custom type.
bool DevicePhone::updateDevInfo(UpdateDevInfo r)
{
    QMutexLocker lock(&mutex);
    if (sameRow(r, info))
        return false;
    // A new server token deserves a new fetch, whatever happened to the old one.
    if (r.ServerToken != info.ServerToken)
        fetchFailed = false;
    info = r;
    return true;
}

bool DevicePhone::differsFrom(const UpdateDevInfo& r)
{
    QMutexLocker lock(&mutex);
    return !sameRow(r, info);
}

void DevicePhone::clearFetchFailed()
{
    QMutexLocker lock(&mutex);
    fetchFailed = false;
}

void DevicePhone::setListItem(QSharedPointer<PListItem> item)
{
    row = item;
    mirrorRow();
}

void DevicePhone::mirrorRow()
{
    if (!row)
        return;
    checkedMirror = row->isChecked();
    selectedMirror = row->isSelected();
    visibleMirror = row->isVisible();
}

// Null just clears the tile. A new tile has missed the setters' earlier calls, so the values they
// stored are replayed to it.
void DevicePhone::setPhone(std::shared_ptr<Phone> phone)
{
    {
        QMutexLocker lock(&mutex);
        tile = phone;
    }
    if (!phone)
        return;
    phone->setDevOffline(false);
    phone->setExpireTime(expiration);
    phone->setVipType(productType);
    phone->setCustomTypeID(customTypeID);
    phone->setStatus(tileStatus);
    phone->update();
}

// Gives up the device's share only; the tile lives on while another holder has one.
void DevicePhone::resetPhone()
{
    QMutexLocker lock(&mutex);
    tile.reset();
}

// The machine only notes the wish here; starting or stopping happens in its next DealEvent.
void DevicePhone::setOnoff(bool onoff)
{
    stateMachine->setOnoff(onoff);
    if (const std::shared_ptr<Phone> p = getPhone())
        p->setOnOff(onoff);
}

void DevicePhone::appendConnection(QMetaObject::Connection connection)
{
    QMutexLocker lock(&mutex);
    connections.append(connection);
}

void DevicePhone::clearConnection()
{
    QMutexLocker lock(&mutex);
    for (const QMetaObject::Connection& c : qAsConst(connections))
        disconnect(c);
    connections.clear();
}

// ---- quality --------------------------------------------------------------------------------------------

QString DevicePhone::getMaxCmd()
{
    AppOptions& options = AppOptions::instance();
    bool control;
    {
        QMutexLocker lock(&mutex);
        control = inControl;
    }
    // Size and rate options are read from the same side as the preset. Not in control, with size
    // option 2 and rate option 1, the result is "set:maxSize=1024,bit-rate=7000000,fps=6".
    const StreamPreset& preset = control ? controlPreset : tilePreset;
    const int size = clampIndex((control ? options.cBox_main_p_cloud : options.cBox_min_p_cloud).get());
    const int rate = clampIndex((control ? options.cBox_main_f_cloud : options.cBox_min_f_cloud).get());
    return qualityCommand.arg(preset.maxSize[size]).arg(preset.bitRate[size]).arg(preset.fps[rate]);
}

void DevicePhone::sendQuality(const QString& command)
{
    // Fetched before locking, since getPhone takes the same mutex.
    const std::shared_ptr<Phone> p = getPhone();
    QMutexLocker lock(&mutex);
    // A repeat of the last command is not sent. Without a tile the command is not remembered
    // either, so it can still go out once there is one.
    if (command == lastCommand || !p)
        return;
    lastCommand = command;
    QMetaObject::invokeMethod(p.get(), "msg_updateMaxSize", Qt::QueuedConnection, Q_ARG(QString, command));
}

void DevicePhone::updateMaxSize()
{
    int level;
    {
        QMutexLocker lock(&mutex);
        level = fpsLevel;
    }
    // A fixed level set by setFpsLevel outranks the options, so option changes send nothing until
    // the level is 0 again.
    if (level == 0)
        sendQuality(getMaxCmd());
}

// The value is ignored because getMaxCmd reads the options afresh.
void DevicePhone::intChanged(int value)
{
    Q_UNUSED(value)
    updateMaxSize();
}

// Leaving control resets the fixed level, so updateMaxSize then falls back to the tile preset.
// Entering control keeps a level already set, and in that case nothing is sent.
void DevicePhone::ControlChanged(bool control)
{
    {
        QMutexLocker lock(&mutex);
        if (control == inControl)
            return;
        inControl = control;
        if (!control)
            fpsLevel = 0;
    }
    updateMaxSize();
}

// Only stored; it takes effect at the next setFpsLevel that uses a fixed level.
void DevicePhone::setFpsAjustLevel(int adjustLeve)
{
    QMutexLocker lock(&mutex);
    fpsAdjustLevel = adjustLeve;
}

void DevicePhone::setFpsLevel(int level)
{
    int current;
    int adjust;
    {
        QMutexLocker lock(&mutex);
        // A negative level keeps the stored one and just recomputes the command, for instance
        // after the adjustment changed.
        if (level >= 0)
            fpsLevel = level;
        current = fpsLevel;
        adjust = fpsAdjustLevel;
    }
    // Levels outside 1..4 have no fixed command and use the options.
    sendQuality(current >= 1 && current <= 4 ? fixedLevelCommand(current, adjust) : getMaxCmd());
}

// Sends nothing: it records the command for the current options as the last one, so sendQuality
// drops that command until a different one has been sent.
void DevicePhone::refreshScreen()
{
    const QString command = getMaxCmd();
    if (!getPhone())
        return;
    QMutexLocker lock(&mutex);
    lastCommand = command;
}

// ---- the tile's reports ---------------------------------------------------------------------------------

void DevicePhone::setIsOffline(bool isOffline)
{
    qDebug() << id << "setIsOffline" << isOffline << stateMachine->state();
    if (isOffline) {
        // A lost stream leaves started set; it is the stop step that clears it.
        startReconnect(2);
        return;
    }
    stateMachine->setStreamUp();
    QMutexLocker lock(&mutex);
    started = true;
}

void DevicePhone::startReconnect(int type)
{
    if (reconnectMachine)
        reconnectMachine->startReconnect(type);
}

void DevicePhone::onReconnectStateChanged(Device::ReconnectState state)
{
    switch (state) {
    case Succeeded:
        qInfo() << id << "重连成功";
        break;
    case Failed:
        qInfo() << id << "重连失败";
        break;
    case InitialWait:
        qInfo() << id << "开始初次等待(1秒)";
        break;
    // The tile is asked directly, and a working stream is reported back to the machine through
    // setConnected. The other states are only logged.
    case VerifyReconnect: {
        const std::shared_ptr<Phone> phone = getPhone();
        if (phone && phone->isSucReconnect() && reconnectMachine) {
            reconnectMachine->setConnected(true);
            qInfo() << id << "检测到设备已重连成功";
        }
        break;
    }
    default:
        break;
    }
}

void DevicePhone::onRestartSwRequired()
{
    qInfo() << id << "DevicePhone::需要重启软件";
    invokeOnTile("restartSw");
}

void DevicePhone::onCloseControlRequired()
{
    qInfo() << id << "需要关闭控制";
    invokeOnTile("closeControl");
}

void DevicePhone::onManualDisconnect()
{
    qInfo() << id << "挤掉线";
    invokeOnTile("onManualDisconnect");
}

// The name is looked up at run time, so it must match an invokable method of the tile exactly; a
// misspelt one compiles and the call is simply not made.
void DevicePhone::invokeOnTile(const char* slot)
{
    if (const std::shared_ptr<Phone> phone = getPhone())
        QMetaObject::invokeMethod(phone.get(), slot, Qt::QueuedConnection);
}

// Uses the mirrored check box, so a device that is ticked in the list is not announced for
// removal.
void DevicePhone::stopedCloudPhoneSlot()
{
    if (!isChecked())
        emit rmPhone(id);
}

void DevicePhone::reportReconnect()
{
    postDeviceScreenCast(id);
}

// ---- start and stop steps -------------------------------------------------------------------------------

void DevicePhone::startAdbShellSlotFace()
{
    QPointer<DevicePhoneSate> machine = stateMachine;
    // The shell step has no work of its own. Answering StepDone lets the machine move from
    // StartingShell to StartingStream on its next pass.
    QThreadPool::globalInstance()->start([machine] {
        if (machine)
            machine->setStateChrid(StepDone);
    });
}

void DevicePhone::startScrcpySlotFace()
{
    // The stream step can block for seconds while fetching, so it runs on a pool thread instead of
    // the device's own.
    devicePool()->start([this] { startScrcpySlot(); });
}

// On success text holds the connection data; on failure the last argument holds the answer for the
// machine.
bool DevicePhone::fetchConnection(const QString& serverToken, QString& text, pSateChrid& failure)
{
    for (int attempt = 0; attempt < fetchAttempts; ++attempt) {
        const ConnectInfoResult result = fetchVendorConnectInfo(serverToken, text);
        if (result == ConnectInfoResult::Ok)
            return true;
        // Not retried here and not counted as a failed fetch: with StepNoServerToken the machine
        // asks again after a second.
        if (result == ConnectInfoResult::NoUserUuid) {
            qDebug() << id << "uuid为空，稍后重试";
            failure = StepNoServerToken;
            return false;
        }
        QThread::msleep(fetchPauseMs);
    }
    {
        QMutexLocker lock(&mutex);
        // From now on start steps fail without fetching, until clearFetchFailed or a row with a
        // new server token resets this.
        fetchFailed = true;
    }
    qDebug() << id << "获取token失败！";
    failure = StepFailed;
    return false;
}

void DevicePhone::startScrcpySlot()
{
    QString serverToken;
    bool failedBefore;
    {
        QMutexLocker lock(&mutex);
        // A device already started gives the machine no answer; the stop step has to clear the
        // flag first.
        if (started)
            return;
        failedBefore = fetchFailed;
        serverToken = info.ServerToken;
    }
    if (serverToken.isEmpty()) {
        qDebug() << id << "serverToken为空！";
        stateMachine->setStateChrid(StepNoServerToken);
        return;
    }
    QString text;
    pSateChrid failure = StepFailed;
    // After an earlier failure the fetch is skipped and failure keeps its initial StepFailed.
    if (failedBefore || !fetchConnection(serverToken, text, failure)) {
        if (failedBefore)
            qDebug() << id << "获取token失败！";
        stateMachine->setStateChrid(failure);
        return;
    }
    const std::shared_ptr<Phone> tile = getPhone();
    if (!tile) {
        stateMachine->setStateChrid(StepFailed); // nothing to show the stream in
        return;
    }
    qDebug() << id << "启动！";
    {
        QMutexLocker lock(&mutex);
        // Set before StepDone is reported, because a stop that follows reads this flag to decide
        // whether the tile has a stream to stop.
        started = true;
    }
    // The start is on its way before the machine hears "done": a stop it sends next is queued behind it.
    QMetaObject::invokeMethod(tile.get(), "creatCloudPhone", Qt::QueuedConnection, Q_ARG(QString, text));
    stateMachine->setStateChrid(StepDone);
    postDeviceScreenCast(id);
}

// Uses the device's own tile, which may already have left the wall, so its stream is stopped all the same.
void DevicePhone::stopAdbShellSlot()
{
    bool wasStarted;
    {
        QMutexLocker lock(&mutex);
        wasStarted = started;
    }
    // With nothing started the tile is left alone, but StepDone is still reported below; without
    // it the machine would keep waiting in its stopping state.
    if (wasStarted) {
        if (const std::shared_ptr<Phone> p = getPhone())
            QMetaObject::invokeMethod(p.get(), "stopCloudPhone", Qt::QueuedConnection);
        QMutexLocker lock(&mutex);
        started = false;
    }
    stateMachine->setStateChrid(StepDone);
}

} // namespace Device

bool Device::DevicePhone::sendStr(QString str)
{
    // The pasted text goes to the phone the way every paste does: through the tile's message pool.
    const std::shared_ptr<Phone> target = getPhone();
    // The lambda holds a share of the tile, so the tile outlives the wait in the queue.
    if (target)
        QMetaObject::invokeMethod(target.get(), [target, str] { target->msg_paste(str); }, Qt::QueuedConnection);
    // True also when there is no tile, so it does not tell the caller that the text arrived.
    return true;
}
