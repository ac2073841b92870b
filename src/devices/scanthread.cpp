#include "scanthread.h"

#include "curltransfer.h"
#include "devicemanager.h"
#include "devicestate.h"
#include "devicetype.h"
#include "formbody.h"
#include "globals.h"
#include "makedevphone.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QTimer>

struct AVFrame;
Q_DECLARE_OPAQUE_POINTER(AVFrame*)
Q_DECLARE_METATYPE(AVFrame*)
Q_DECLARE_METATYPE(quint8*)

namespace {

// The list grows with the account, and a large one takes longer than a few seconds to arrive on an ordinary
// link: the transfer gives up after this long without a byte (connecting included), not after this long in all.
constexpr int transferSilenceMs = 3000;
// A list of 100,000 phones (about 40 MB) still arrives whole over a link of about 1 Mbit/s.
constexpr int transferLimitMs = 300'000;
constexpr int transferAttempts = 3;
// The one route whose reply grows with the account: 100,000 phones are about 40 MB.
constexpr qint64 deviceListMaxBytes = 256LL * 1024 * 1024;
constexpr int finishDelayMs = 1000;
// A GUI thread that takes no slice for this long is held by something else (perhaps by a call into this
// thread): the rest of the scan goes without waiting.
constexpr int sliceWaitLimitMs = 2000;

qint64 expirySecs(const QJsonValue& value)
{
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODate);
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

UpdateDevInfo rowFrom(const QJsonObject& o)
{
    UpdateDevInfo row;
    row.ManufacturerType = o.value(QStringLiteral("ManufacturerType")).toInt();
    row.ID = o.value(QStringLiteral("ID")).toInt();
    row.DevicesID = o.value(QStringLiteral("DevicesID")).toString();
    row.Name = o.value(QStringLiteral("Name")).toString();
    row.group = QString::number(o.value(QStringLiteral("GroupID")).toInt());
    row.OrdinalNumber = o.value(QStringLiteral("OrdinalNumber")).toInt();
    row.Status = o.value(QStringLiteral("Status")).toInt();
    row.DataCenterID = o.value(QStringLiteral("DataCenterID")).toInt();
    row.CustomTypeID = o.value(QStringLiteral("CustomTypeID")).toInt();
    row.type = DeviceTypeCloud;
    row.ServerToken = o.value(QStringLiteral("ServerToken")).toString();
    row.ExpirationTime = expirySecs(o.value(QStringLiteral("ExpirationTime")));
    row.ProductType = o.value(QStringLiteral("ProductType")).toInt();
    return row;
}

bool successMessage(const QJsonObject& reply)
{
    const QString message = reply.value(QStringLiteral("message")).toString();
    return message.isEmpty() || message.contains(QStringLiteral("成功"));
}

} // namespace

ScanThread* ScanThread::instance()
{
    static ScanThread scanner;
    return &scanner;
}

ScanThread::ScanThread(Device::DeviceManager* registry, MakeDevPhone* maker)
    : registry_(registry)
    , maker(maker ? maker : MakeDevPhone::instance())
{
    // Frames and their planes are handed on by name in queued calls.
    qRegisterMetaType<quint8*>("quint8*");
    qRegisterMetaType<AVFrame*>("AVFrame*");
    moveToThread(this);
}

ScanThread::~ScanThread()
{
    stopScan();
}

Device::DeviceManager* ScanThread::registry()
{
    return registry_ ? registry_ : Device::DeviceManager::instance();
}

void ScanThread::startScan()
{
    if (running.exchange(true))
        return;
    tickCounter = 0; // a restarted scanner scans at once too
    start();
    QMetaObject::invokeMethod(this, "onTimeout", Qt::QueuedConnection);
    timer = std::make_unique<QTimer>();
    connect(timer.get(), &QTimer::timeout, this, &ScanThread::onTimeout);
    timer->start(tickMs);
}

bool ScanThread::stopScan(unsigned long timeoutMs)
{
    timer.reset();
    running = false;
    quit();
    return wait(timeoutMs);
}

void ScanThread::onTimeout()
{
    if (!running)
        return;
    if (forceNext || tickCounter % TicksPerScan == 0)
        scanCloudDevice();
    ++tickCounter;
}

QString ScanThread::getGroupName(int id)
{
    QSettings settings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat);
    const int count = settings.beginReadArray(QStringLiteral("groups"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        if (settings.value(QStringLiteral("id")).toInt() == id)
            return settings.value(QStringLiteral("name")).toString();
    }
    return QString();
}

QByteArray ScanThread::postDeviceList()
{
    CurlRequest request;
    request.url = BASE_URL + QStringLiteral("/api/user/GetDevicesList");
    request.postBody = tokenFormBody();
    request.connectTimeoutMs = transferSilenceMs;
    request.silenceMs = transferSilenceMs;
    request.timeoutMs = transferLimitMs;
    // A stopped scanner ends a long transfer; one still within the silence limit may finish, as it always could.
    QElapsedTimer sinceStart;
    sinceStart.start();
    request.progress = [this, &sinceStart](qint64, qint64) {
        return running || sinceStart.elapsed() < transferSilenceMs;
    };
    request.maxBytes = deviceListMaxBytes;
    for (int attempt = 0; attempt < transferAttempts && running; ++attempt) {
        const CurlResult result = curlTransferRetrying(request);
        if (!result.ok())
            qInfo() << "curl_easy_perform() failed: " << result.error;
        else if (result.status != 200 && result.status != 0)
            qInfo() << "curl response: " << result.status << " , " << 0;
        else if (!result.body.isEmpty())
            return result.body;
    }
    return QByteArray();
}

bool ScanThread::parseDeviceList(const QByteArray& reply, QList<UpdateDevInfo>& rows)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply);
    const QJsonObject object = doc.object();
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (!doc.isObject() || !successMessage(object) || !data.isArray())
        return false;
    rows.clear();
    const QJsonArray array = data.toArray();
    rows.reserve(array.size());
    for (const QJsonValue& element : array) {
        const UpdateDevInfo row = rowFrom(element.toObject());
        if (row.ManufacturerType == 0)
            rows.append(row);
    }
    return true;
}

void ScanThread::connectToRegistry(ScanThread* scanner, Device::DeviceManager* registry)
{
    connect(scanner, &ScanThread::updateDeviceInfo, registry, &Device::DeviceManager::updateDeviceInfo,
            Qt::QueuedConnection);
    connect(scanner, &ScanThread::findOldDevice, registry, &Device::DeviceManager::findOldDevice, Qt::QueuedConnection);
    connect(scanner, &ScanThread::deviceNumChangedSig, registry, &Device::DeviceManager::deviceNumChangedSlot,
            Qt::QueuedConnection);
}

void ScanThread::endSlice()
{
    const std::shared_ptr<SliceMarks> shared = marks;
    QMetaObject::invokeMethod(registry(), [shared] {
        QMutexLocker lock(&shared->mutex);
        ++shared->count;
        shared->handled.wakeAll();
    }, Qt::QueuedConnection);
    ++slicesSent;
    QMutexLocker lock(&marks->mutex);
    QElapsedTimer waited;
    waited.start();
    while (waitForSlices && running && marks->count < slicesSent - 1) {
        marks->handled.wait(&marks->mutex, 50);
        if (waited.elapsed() > sliceWaitLimitMs)
            waitForSlices = false;
    }
}

DeviceCount ScanThread::countRows(const QList<UpdateDevInfo>& rows)
{
    DeviceCount counts;
    for (const UpdateDevInfo& row : rows) {
        if (row.Status & DeviceOffline)
            ++counts.offline;
        else
            ++counts.online;
        counts.maintenance += (row.Status & DeviceMaintenance) ? 1 : 0;
        counts.expiring += (row.Status & DeviceExpiring) ? 1 : 0;
        counts.fault += (row.Status & DeviceFault) ? 1 : 0;
    }
    return counts;
}

bool ScanThread::fetchCloudDeviceList(QList<UpdateDevInfo>& rows)
{
    return parseDeviceList(postDeviceList(), rows);
}

void ScanThread::scanCloudDevice()
{
    if (isAllStarting)
        return;
    const bool forced = forceNext;
    forceNext = false;
    if (scanning.exchange(true))
        return;
    qInfo() << "开始扫描云端设备";
    QList<UpdateDevInfo> rows;
    // A failed scan says nothing about the devices: none of them is switched off or dropped because of it,
    // and a rescan that was due stays due.
    if (!fetchCloudDeviceList(rows)) {
        qInfo() << "扫描云端设备失败";
        forceNext = forced;
        scanning = false;
        return;
    }
    Device::DeviceManager* devices = registry();
    // Devices registered while this scan runs are made again and taken by the registry as a repeat.
    const Device::DeviceManager::Known known = devices->known();
    QSet<QString> scanned;
    scanned.reserve(rows.size());
    QHash<int, QString> groupNames;
    bool added = false;
    waitForSlices = true;
    int inSlice = 0;
    for (UpdateDevInfo& row : rows) {
        if (++inSlice > RowsPerSlice) {
            endSlice();
            inSlice = 1;
        }
        if (row.ServerToken.isEmpty())
            forceNext = true;
        scanned.insert(row.DevicesID);
        const int groupId = row.group.toInt();
        if (groupId == 0) {
            row.group.clear();
        } else {
            if (!groupNames.contains(groupId))
                groupNames.insert(groupId, getGroupName(groupId));
            row.group = groupNames.value(groupId);
        }
        // A new device comes with its row; rows the registry would turn away unchanged stay here. Either way a
        // large account does not queue a call per device to the GUI thread.
        const QSharedPointer<Device::DevicePhone> dev = known.devices.value(row.DevicesID);
        if (!dev) {
            maker->foundLocalDevice(row.DevicesID, row.type, row.Name, row.group, row.OrdinalNumber, row.CustomTypeID,
                                    &row);
            added = true;
        } else if (known.wants(*dev, row)) {
            emit updateDeviceInfo(row);
        }
    }
    emit refreshCloudPhoneNumSig(false, countRows(rows));
    bool lost = false;
    for (const QSharedPointer<Device::DevicePhone>& dev : devices->devicesNotIn(scanned)) {
        if (dev->getType() != 2) {
            emit findOldDevice(dev->getDeviceId());
            lost = true;
        }
    }
    if (emitFinish.exchange(false))
        QTimer::singleShot(finishDelayMs, this, &ScanThread::finshedScan);
    scanning = false;
    if (added || lost)
        emit deviceNumChangedSig();
}
