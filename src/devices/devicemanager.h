#pragma once
// The one registry of the account's devices. Keeps every device the scanner ever reported (a device that
// leaves the service list stays, with state DeviceGone), applies the scanner's reports, answers lookups and
// filtered lists from any thread, gives devices their list rows and, when a row is checked, their wall tiles,
// and drives the start/stop machines from a 5 ms timer on the GUI thread.

#include "devicephone.h"
#include "filtertype.h"
#include "plistitem.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSemaphore>
#include <QSet>
#include <QTimer>
#include <QWaitCondition>
#include <QSharedPointer>

#include <atomic>
#include <functional>
#include <memory>

class PListView;
class PhonePanel;
class Phone;

namespace Device {

class DeviceManager : public QObject {
    Q_OBJECT
public:
    static constexpr int TickIntervalMs = 5;
    static constexpr int TransitionsPerTick = 10;

    static void create(PListView* listView, PhonePanel* panel);
    static DeviceManager* instance();
    // Deletes the process-wide registry (its devices leave the views) so that the views may go; create may
    // follow. Its reconnect worker has to be stopped first.
    static void destroy();

    // Tests build their own registries; the process uses create().
    DeviceManager(PListView* listView, PhonePanel* panel);
    ~DeviceManager() override;

    // Ends the reconnect worker and waits for it, at most `timeoutMs` (negative: no limit); false when it
    // still runs then. Called by shut-down and the destructor.
    bool stopReconnectWorker(int timeoutMs = -1);

    // What a scan compares its rows with, taken once: asking for each of 100,000 rows under the registry's
    // lock made the GUI thread, which holds it while it adds a device, wait for the scanner and wake it.
    struct Known {
        QHash<QString, QSharedPointer<DevicePhone>> devices;
        QSet<QString> left; // devices whose rows findOldDevice took away
        // Whether updateDeviceInfo would do anything with a row of a known device: it left the list or its
        // stored row differs. The scanner sends only such rows.
        bool wants(DevicePhone& dev, const UpdateDevInfo& row) const;
    };
    Known known();
    // The devices of getDeviceList() whose ids are not in `ids`, in its order. Only those are sorted, so the
    // lock is held briefly even over a large account (a scan asks while the GUI thread adds devices).
    QList<QSharedPointer<DevicePhone>> devicesNotIn(const QSet<QString>& ids);

public slots:
    void updateDeviceInfo(UpdateDevInfo devinfo);
    void findANewDeviceShared(QSharedPointer<DevicePhone> dev);
    void findOldDevice(QString deviceId);
    QList<QSharedPointer<DevicePhone>> getDeviceList(FilterType filt = FilterAll, QString str = QString());
    // getDeviceList's devices (no text) whose list rows are checked, in its order: synchronised input asks
    // at every event, and sorting thousands of unchecked devices each time would cost the GUI thread.
    QList<QSharedPointer<DevicePhone>> getCheckedDeviceList(FilterType filt);
    bool getDeviceById(QString deviceId, QSharedPointer<DevicePhone>& out);
    bool isDeviceExist(QString deviceId);
    std::shared_ptr<Phone> getPhone(QString deviceId);
    void stop_RmPhone(QString deviceId);
    void pChanged(bool checked, QString id);
    void createPhone(QString id);
    void updateReq(const QString& id);
    // The devices of `ids`, those the service moved, whatever is selected by the time it answered.
    QString moveGroup(QString group, int groupID, const QStringList& ids);
    void updateGroup(QString oldGroup, QString newGroup);
    void clearGroup(const QStringList& ids);
    void modifyOrder(QString id, int order);
    void modifyName(QString id, QString name);
    bool isInControl(QString id);
    void stop_RmPhoneFromView(const QString deviceId);
    void setIsAllStarting(bool isAllStarting);
    void deviceNumChangedSlot();

signals:
    void selectedAll(bool all);
    void itemUpdateReq(QString deviceId);
    void refreshDevNumsReq(bool total = false);
    void updateDevNums(int total, int online, int selected);
    void groupNumChanged();
    void hideControlDialog(QString id);

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    void selectedChanged(bool selected);
    void refreshDevNums(bool total);

private:
    // The caller holds the mutex.
    QSharedPointer<DevicePhone> findLocked(const QString& id) const;
    void addDeviceLocked(const QSharedPointer<DevicePhone>& dev);
    void addRow(const QSharedPointer<DevicePhone>& dev);
    void rowChanged(DevicePhone& dev, PListItem::Change change);
    void createPhoneLocked(const QString& id);
    void connectTile(const QSharedPointer<DevicePhone>& dev, const std::shared_ptr<Phone>& tile);
    void switchOffLocked(const QString& id);
    static bool passes(DevicePhone& dev, FilterType filt, const QString& str);
    QList<QSharedPointer<DevicePhone>> sortedWhere(const std::function<bool(DevicePhone&)>& keep);
    // The devices of `among` that `keep` takes, in the registry's order. Called under the lock.
    static QList<QSharedPointer<DevicePhone>> sortedWhereLocked(const QList<QSharedPointer<DevicePhone>>& among,
                                                                const std::function<bool(DevicePhone&)>& keep);
    void runReconnectWorker();
    void watchReconnect(const QSharedPointer<DevicePhone>& dev);
    void watchStartStop(DevicePhoneSate* machine, int index);
    void startTicking();
    void dropRestingStartStop();
    void dropRestingMachines();

    QList<QSharedPointer<DevicePhone>> devices;
    // Every scanned row looks its device up: by id, not by walking thousands of devices.
    QHash<QString, QSharedPointer<DevicePhone>> byId;
    QSet<QString> leftList; // devices whose rows findOldDevice took away
    QMutex mutex;
    PListView* listView;
    PhonePanel* panel;
    bool isAllStarting = false;
    QTimer countTimer;
    bool countTotal = false;
    std::atomic_bool running{true};
    QSemaphore workerDone;
    // The devices whose reconnect machines run: the worker steps these only, not every device.
    QMutex reconnectingMutex;
    QHash<QString, QWeakPointer<DevicePhone>> reconnecting;
    QWaitCondition reconnectAnnounced; // with reconnectingMutex
    // The start/stop machines that are not resting, by registration index: the tick visits only these, in
    // the registry's order. A machine joins when it wakes, on whatever thread woke it.
    QMutex startStopMutex;
    QMap<int, DevicePhoneSate*> startStopActive;
    int tickTimer = 0; // the 5 ms tick; 0 while no machine is awake
    bool workerStopped = false;
};

} // namespace Device
