#include "scanfixture.h"

#include "servicedevices.h"

#include "gltestmain.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <atomic>
#include <functional>

namespace {

QStringList loggedLines;

void keepLines(QtMsgType, const QMessageLogContext&, const QString& message)
{
    static QMutex lock;
    QMutexLocker locker(&lock);
    loggedLines << message;
}

} // namespace

// The device list of a large account: the device-list route takes replies far beyond the 4 MiB of other routes.
class TestScanLarge : public QObject {
    Q_OBJECT

    static DeviceCount scan(ScanFixture& f)
    {
        QSignalSpy counted(&f.scanner, &ScanThread::refreshCloudPhoneNumSig);
        f.scanner.startScan(); // its first tick scans
        if (!counted.wait(60000))
            return DeviceCount{};
        return counted.takeFirst().at(1).value<DeviceCount>();
    }

    // Counts on the GUI thread, after the registry took them: the new devices (each with its service row) and
    // the rows of known devices, in the order they came, and the scans whose counts arrived; beside them what
    // the scanner has handed over so far, counted on its thread.
    struct Arrivals {
        explicit Arrivals(ScanFixture& f)
        {
            Device::DeviceManager* registry = f.views.registry.get();
            const auto countSent = [this] { ++sent; };
            QObject::connect(&f.maker, &MakeDevPhone::findANewDeviceShared, registry, countSent, Qt::DirectConnection);
            QObject::connect(&f.scanner, &ScanThread::updateDeviceInfo, registry, countSent, Qt::DirectConnection);
            QObject::connect(&f.maker, &MakeDevPhone::findANewDeviceShared, registry,
                             [this](const QSharedPointer<Device::DevicePhone>& dev) { arrived(dev->getDeviceId()); },
                             Qt::QueuedConnection);
            QObject::connect(&f.scanner, &ScanThread::updateDeviceInfo, registry,
                             [this](const UpdateDevInfo& row) { arrived(row.DevicesID); }, Qt::QueuedConnection);
            QObject::connect(registry, &Device::DeviceManager::groupNumChanged, registry, [this] {
                ++devices;
                if (onDevice)
                    onDevice(devices);
            });
            QObject::connect(&f.scanner, &ScanThread::refreshCloudPhoneNumSig, registry,
                             [this] { rowsAtCounts << int(rows.size()); }, Qt::QueuedConnection);
        }

        void arrived(const QString& id)
        {
            rows << id;
            mostAhead = qMax(mostAhead, sent - int(rows.size()));
        }

        std::atomic_int sent{0};
        QStringList rows;
        int mostAhead = 0; // devices and rows sent but not yet taken by the GUI thread, at most
        int devices = 0;
        std::function<void(int)> onDevice; // after each new device
        QList<int> rowsAtCounts;
    };

    static void waitForScans(const Arrivals& arrivals, int scans)
    {
        QTRY_COMPARE_WITH_TIMEOUT(arrivals.rowsAtCounts.size(), scans, 60000);
    }

private slots:
    void accountOf20000PhonesIsScanned()
    {
        ScanFixture f(3'600'000);
        f.service.devices().addRows(20000);
        const DeviceCount counts = scan(f);
        QCOMPARE(counts.online + counts.offline, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(f.views.registry->getDeviceList().size(), 20000, 60000);
    }

    // A large list on a slow link keeps coming for longer than the transfer may stay silent: it still arrives
    // whole, in one request. A scanner stopped meanwhile ends its transfer instead of waiting for the rest.
    void slowListArrivesWholeAndStopsWithTheScanner()
    {
        ScanFixture f(3'600'000);
        f.service.devices().addRows(2000);
        f.service.devices().setListSeconds(8);
        const DeviceCount counts = scan(f);
        QCOMPARE(counts.online + counts.offline, 2000);
        QCOMPARE(f.scans(), 1);

        f.service.devices().setListSeconds(120);
        f.scanNow();
        QTRY_COMPARE_WITH_TIMEOUT(f.scans(), 2, 60000);
        QVERIFY(f.scanner.stopScan(60000));
    }

    // A large list reaches the GUI thread in slices: every new device in the list's order, each with its service
    // row and no call of its own for the row, the counts after every device, and the scanner never more than
    // two slices ahead of the GUI thread.
    void rowsKeepTheirOrderAcrossSlices_data()
    {
        QTest::addColumn<int>("devices");
        QTest::newRow("one slice") << ScanThread::RowsPerSlice;
        QTest::newRow("one row past a slice") << ScanThread::RowsPerSlice + 1;
        QTest::newRow("several slices") << 5 * ScanThread::RowsPerSlice + 123;
    }

    void rowsKeepTheirOrderAcrossSlices()
    {
        QFETCH(int, devices);
        ScanFixture f(3'600'000);
        f.service.devices().addRows(devices);
        Arrivals arrivals(f);
        QSignalSpy rowCalls(&f.scanner, &ScanThread::updateDeviceInfo);
        f.scanner.startScan();
        waitForScans(arrivals, 1);
        QCOMPARE(arrivals.rowsAtCounts.first(), devices);
        QCOMPARE(arrivals.rows, f.service.devices().ids());
        QCOMPARE(rowCalls.size(), 0);
        const QJsonObject lastRow = f.service.devices().rows().last().toObject();
        const QSharedPointer<Device::DevicePhone> last = f.views.device(lastRow[QStringLiteral("DevicesID")].toString());
        QCOMPARE(last->storedInfo().ServerToken, lastRow[QStringLiteral("ServerToken")].toString());
        QVERIFY(last->getExpirationTime() > 0);
        QCOMPARE(last->getListItem()->record().expireTime, last->getExpirationTime());
        QVERIFY2(arrivals.mostAhead <= 2 * ScanThread::RowsPerSlice, qPrintable(QString::number(arrivals.mostAhead)));
        QCOMPARE(arrivals.devices, devices);
        QCOMPARE(f.views.registry->getDeviceList().size(), devices);
    }

    // While the GUI thread is held, the scanner sends two slices and then waits for it.
    void scannerWaitsForTheGuiThread()
    {
        ScanFixture f(3'600'000);
        f.service.devices().addRows(3 * ScanThread::RowsPerSlice);
        Arrivals arrivals(f);
        int sentWhileHeld = -1;
        QObject::connect(&f.maker, &MakeDevPhone::findANewDeviceShared, f.views.registry.get(), [&] {
            if (sentWhileHeld >= 0)
                return;
            QDeadlineTimer limit(30000);
            while (arrivals.sent < 2 * ScanThread::RowsPerSlice && !limit.hasExpired())
                QThread::msleep(1);
            QThread::msleep(300); // a scanner that did not wait would send on meanwhile
            sentWhileHeld = arrivals.sent;
        }, Qt::QueuedConnection);
        f.scanner.startScan();
        waitForScans(arrivals, 1);
        QCOMPARE(sentWhileHeld, 2 * ScanThread::RowsPerSlice);
        QCOMPARE(arrivals.rows, f.service.devices().ids());
    }

    // The scanner stopped while slices wait for the GUI thread: the scan ends without waiting for it, and
    // every row still arrives. A restarted scanner finds every device registered once.
    void scanStoppedMidwayLosesNothing()
    {
        const int devices = 4 * ScanThread::RowsPerSlice;
        ScanFixture f(3'600'000);
        f.service.devices().addRows(devices);
        Arrivals arrivals(f);
        int sentAtStop = -1;
        arrivals.onDevice = [&](int registered) {
            if (registered != ScanThread::RowsPerSlice)
                return;
            sentAtStop = arrivals.sent;
            QVERIFY(f.scanner.stopScan(30000));
        };
        f.scanner.startScan();
        waitForScans(arrivals, 1);
        QVERIFY2(sentAtStop >= 0 && sentAtStop < devices, qPrintable(QString::number(sentAtStop)));
        QCOMPARE(arrivals.rows, f.service.devices().ids());
        QCOMPARE(f.views.registry->getDeviceList().size(), devices);

        QSignalSpy lost(&f.scanner, &ScanThread::findOldDevice);
        f.scanner.startScan();
        waitForScans(arrivals, 2);
        QCOMPARE(arrivals.devices, devices);
        QCOMPARE(f.views.ids(FilterAll).size(), devices);
        QVERIFY(lost.isEmpty());
    }

    // A second scan asked for while the first one's slices wait: it runs after the first, meets devices
    // the GUI thread has not registered yet, and neither doubles them nor takes any away; its change wins.
    void secondScanWhileSlicesWait()
    {
        const int devices = 4 * ScanThread::RowsPerSlice;
        ScanFixture f(3'600'000);
        f.service.devices().addRows(devices);
        const QString last = f.service.devices().ids().last();
        Arrivals arrivals(f);
        QSignalSpy lost(&f.scanner, &ScanThread::findOldDevice);
        arrivals.onDevice = [&](int registered) {
            if (registered != ScanThread::RowsPerSlice)
                return;
            f.service.devices().setStatus(last, DeviceOffline);
            f.scanNow();
        };
        f.scanner.startScan();
        waitForScans(arrivals, 2);
        QCOMPARE(arrivals.rowsAtCounts.first(), devices);
        QCOMPARE(f.views.ids(FilterAll).size(), devices);
        QVERIFY(lost.isEmpty());
        QCOMPARE(f.views.device(last)->getDeviceState(), int(DeviceOffline));
    }

    void replyOver256MiBIsRefused()
    {
        ScanFixture f(3'600'000);
        f.service.devices().addRows(3);
        const QByteArray oversized(256 * 1024 * 1024 + 1, ' ');
        f.service.setRoute("POST", ScanFixture::listPath(), [oversized](const ServiceRequest&) {
            ServiceReply reply;
            reply.body = oversized; // announced whole, nothing of it sent
            reply.sentBytes = 0;
            return reply;
        });
        const QtMessageHandler previous = qInstallMessageHandler(keepLines);
        f.scanner.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(!loggedLines.filter(QStringLiteral("扫描云端设备失败")).isEmpty(), 30000);
        qInstallMessageHandler(previous);
        QVERIFY(!loggedLines.filter(QStringLiteral("回复内容过大")).isEmpty());
        QVERIFY(f.views.registry->getDeviceList().isEmpty());
    }
};

ORV_GL_TEST_MAIN(TestScanLarge)
#include "tst_scanlarge.moc"
