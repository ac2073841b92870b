#pragma once
// Polls the service's device list on a thread of its own: every tenth tick of its timer (every 30 s), on
// every tick while a row still lacks its server token, and when asked by name ("scanCloudDevice"). Reports
// the rows the registry wants (new, changed or back in the list), the counts, the new devices (through
// MakeDevPhone) and the devices that left the list. A large list reaches the registry's thread in slices of
// RowsPerSlice rows: the scan waits while more than one slice is still to be handled there, so that the
// GUI thread handles its other events between slices.

#include "devicecount.h"
#include "updatedevinfo.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <climits>
#include <memory>

class MakeDevPhone;
class QTimer;

namespace Device {
class DeviceManager;
}

class ScanThread : public QThread {
    Q_OBJECT
public:
    static constexpr int DefaultTickMs = 3000;
    static constexpr int TicksPerScan = 10;
    static constexpr int RowsPerSlice = 500;

    static ScanThread* instance();
    // The registry and maker default to their process-wide instances.
    explicit ScanThread(Device::DeviceManager* registry = nullptr, MakeDevPhone* maker = nullptr);
    ~ScanThread() override;

    // The rows of a "/api/user/GetDevicesList" reply; false when the reply is an error, not JSON, or has no
    // "data" array.
    static bool parseDeviceList(const QByteArray& reply, QList<UpdateDevInfo>& rows);
    static DeviceCount countRows(const QList<UpdateDevInfo>& rows);
    // Queues the scan's rows, old devices and count changes to the registry, as the client connects them.
    static void connectToRegistry(ScanThread* scanner, Device::DeviceManager* registry);

    // Before startScan; tests shorten it.
    void setTickInterval(int ms) { tickMs = ms; }
    void startScan();
    // Stops the timer and the thread and waits for a scan in progress to end, at most `timeoutMs`; false
    // when the thread still runs then. startScan may follow.
    bool stopScan(unsigned long timeoutMs = ULONG_MAX);

    // Ticks seen since startScan.
    int ticks() const { return tickCounter; }

    std::atomic_bool emitFinish{true};
    std::atomic_bool isAllStarting{false};

public slots:
    void onTimeout();
    void setEmitFinish() { emitFinish = true; }
    void setIsAllStarting(bool value) { isAllStarting = value; }

private slots:
    void scanCloudDevice();
    QString getGroupName(int id);
    // Every phone of the account is a cloud phone: there are no local, network or SSH devices to find.
    bool checkLoaclAdbserver() { return false; }
    void scanLocalDevice() {}
    void scanNetDevice() {}
    void scanSshDevice() {}

signals:
    void updateDeviceInfo(UpdateDevInfo devinfo);
    void findOldDevice(QString deviceId);
    void refreshCloudPhoneNumSig(bool init, DeviceCount counts);
    void finshedScan();
    void deviceNumChangedSig();

private:
    // How many slices the registry's thread has handled; shared with the marks queued there, which may run
    // after the scanner is gone.
    struct SliceMarks {
        QMutex mutex;
        QWaitCondition handled;
        qint64 count = 0;
    };

    bool fetchCloudDeviceList(QList<UpdateDevInfo>& rows);
    // Ends a slice: queues its mark behind its reports and waits until the slice before it was handled.
    void endSlice();
    QByteArray postDeviceList();
    Device::DeviceManager* registry();

    Device::DeviceManager* registry_;
    MakeDevPhone* maker;
    std::atomic_bool running{false};
    std::atomic_bool forceNext{false};
    std::atomic_bool scanning{false};
    std::atomic_int tickCounter{0};
    int tickMs = DefaultTickMs;
    std::unique_ptr<QTimer> timer;
    std::shared_ptr<SliceMarks> marks = std::make_shared<SliceMarks>();
    qint64 slicesSent = 0;
    bool waitForSlices = true; // cleared for the rest of a scan whose GUI thread stopped taking slices
};
