#include "scanfixture.h"

#include "servicedevices.h"

#include "gltestmain.h"
#include "logcapture.h"
#include "threadsignalcount.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString failedScan = QStringLiteral("扫描云端设备失败");

} // namespace

class TestScanThread : public QObject {
    Q_OBJECT
    std::unique_ptr<ScanFixture> f;
    QStringList ids;
    DeviceCount firstCounts;
    QTemporaryDir workDir;
    QString startDir = QDir::currentPath();

    // Three devices, online, offline and offline in maintenance and expiring, and one of another maker.
    void fillService()
    {
        ServiceDevices& devices = f->service.devices();
        devices.addRows(3);
        ids = devices.ids();
        devices.setStatus(ids[1], DeviceOffline);
        devices.setStatus(ids[2], DeviceOffline | DeviceMaintenance | DeviceExpiring);
        devices.addRow({{"ID", 99}, {"DevicesID", "OTHER"}, {"ManufacturerType", 1}, {"ServerToken", "t"}});
    }

    void scanAndWait()
    {
        QSignalSpy counted(&f->scanner, &ScanThread::refreshCloudPhoneNumSig);
        f->scanNow();
        QTRY_VERIFY_WITH_TIMEOUT(!counted.isEmpty(), 10000); // emitted on the scanner's thread, perhaps before a wait() could start
        QCoreApplication::processEvents(); // the queued reports reach the registry
    }

    // A tick on the scanner's thread, after what runs there (a scan under way); a tick's scan has reached the
    // service when the tick returns.
    void tick() { QMetaObject::invokeMethod(&f->scanner, "onTimeout", Qt::BlockingQueuedConnection); }

    // Asks for a scan and stops the scanner while the service holds back the list; then lets the list come, in
    // about `seconds`. False when the scan had ended before the stop.
    bool stopWithTheListOnItsWay(int seconds)
    {
        f->service.devices().setListSeconds(seconds);
        f->service.holdReplies(ScanFixture::listPath());
        const int scans = f->scans();
        f->scanNow();
        const bool asked = QTest::qWaitFor([&] { return f->scans() > scans; }, 10000);
        const bool stoppedMidway = asked && !f->scanner.stopScan(0);
        f->service.releaseReplies(ScanFixture::listPath());
        return stoppedMidway;
    }

private slots:
    // The first tick scans at once; the next one is a minute away.
    void init()
    {
        logcapture::clear();
        f = std::make_unique<ScanFixture>(60000);
        fillService();
        QSignalSpy counted(&f->scanner, &ScanThread::refreshCloudPhoneNumSig);
        f->scanner.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(!counted.isEmpty(), 10000);
        firstCounts = counted.first().at(1).value<DeviceCount>();
        QTRY_COMPARE_WITH_TIMEOUT(f->views.ids(FilterAll).size(), 3, 10000);
    }

    // "set_cloud.ini" is read from the working directory; the scanner's log tells why a scan failed.
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(workDir.path()));
        qInstallMessageHandler(logcapture::handler);
    }
    void cleanupTestCase() { QDir::setCurrent(startDir); }

    void cleanup() { f.reset(); }

    void threeDevicesBecomeThreeRows()
    {
        const DeviceCount counts = firstCounts;
        QCOMPARE((QList<int>{counts.online, counts.maintenance, counts.expiring, counts.fault, counts.offline}),
                 (QList<int>{1, 1, 1, 0, 2}));
        QVERIFY(!f->views.registry->isDeviceExist(QStringLiteral("OTHER")));
        QCOMPARE(f->views.device(ids[2])->getDeviceState(), DeviceOffline | DeviceMaintenance | DeviceExpiring);
    }

    void finishedOnlyWhenAsked()
    {
        // The first scan's report comes a second after it.
        QSignalSpy finished(&f->scanner, &ScanThread::finshedScan);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 5000);
        QCOMPARE(finished.size(), 1);
        finished.clear();
        scanAndWait();
        f->scanner.setEmitFinish();
        scanAndWait();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 5000);
        QCOMPARE(finished.size(), 1);
    }

    void groupIdsBecomeGroupNames()
    {
        {
            QSettings settings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat);
            settings.beginWriteArray(QStringLiteral("groups"));
            settings.setArrayIndex(0);
            settings.setValue(QStringLiteral("id"), 7);
            settings.setValue(QStringLiteral("name"), QStringLiteral("工作"));
            settings.setArrayIndex(1);
            settings.setValue(QStringLiteral("id"), 8);
            settings.setValue(QStringLiteral("name"), QStringLiteral("other"));
            settings.endArray();
        }
        QJsonObject row = f->service.devices().rows().at(0).toObject();
        row[QStringLiteral("GroupID")] = 7;
        f->service.devices().addRow(row);
        row = f->service.devices().rows().at(1).toObject();
        row[QStringLiteral("GroupID")] = 9; // not in the file
        f->service.devices().addRow(row);
        scanAndWait();
        QTRY_COMPARE(f->views.device(ids[0])->getGroup(), QStringLiteral("工作"));
        QCOMPARE(f->views.device(ids[1])->getGroup(), QStringLiteral("----"));
        QCOMPARE(f->views.device(ids[2])->getGroup(), QStringLiteral("----"));
    }

    void deviceGoneFromTheServiceStaysRegistered()
    {
        f->service.devices().removeDevice(ids[0]);
        scanAndWait();
        QTRY_COMPARE(f->views.device(ids[0])->getDeviceState(), int(DeviceGone));
        QVERIFY(f->views.registry->isDeviceExist(ids[0]));
        QCOMPARE(f->views.ids(FilterAll).size(), 2);
    }

    void failedScanRemovesNothing_data()
    {
        QTest::addColumn<TestService::Fault>("fault");
        QTest::newRow("500") << TestService::Fault::Fail500;
        QTest::newRow("broken JSON") << TestService::Fault::BrokenJson;
        QTest::newRow("not an object") << TestService::Fault::NotObject;
        QTest::newRow("no data") << TestService::Fault::NoData;
        QTest::newRow("empty body") << TestService::Fault::EmptyBody;
    }

    void failedScanRemovesNothing()
    {
        QFETCH(TestService::Fault, fault);
        QSignalSpy lost(&f->scanner, &ScanThread::findOldDevice);
        f->service.setFault(ScanFixture::listPath(), fault);
        f->scanNow();
        // The scans run one after the other on the scanner's thread: the fault is cleared between them (posted
        // calls run in order there, unlike a zero timer), and the good one after the failed one proves that
        // one finished.
        QMetaObject::invokeMethod(
            &f->scanner, [this] { f->service.setFault(ScanFixture::listPath(), TestService::Fault::None); },
            Qt::QueuedConnection);
        scanAndWait();
        QVERIFY(lost.isEmpty());
        QCOMPARE(f->views.ids(FilterAll).size(), 3);
    }

    // The registry has every row of the first scan: a rescan sends only the row that changed.
    void rescanSendsOnlyChangedRows()
    {
        QSignalSpy sent(&f->scanner, &ScanThread::updateDeviceInfo);
        scanAndWait();
        QCOMPARE(sent.size(), 0);
        f->service.devices().setStatus(ids[0], DeviceOffline);
        scanAndWait();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().first().value<UpdateDevInfo>().DevicesID, ids[0]);
        QTRY_COMPARE(f->views.device(ids[0])->getDeviceState(), int(DeviceOffline));

        // Gone from the list and back with the very row it had: sent, so that it takes its row again.
        const QJsonObject gone = f->service.devices().rows().first().toObject();
        f->service.devices().removeDevice(ids[0]);
        scanAndWait();
        QTRY_COMPARE(f->views.device(ids[0])->getDeviceState(), int(DeviceGone));
        f->service.devices().addRow(gone);
        scanAndWait();
        QCOMPARE(sent.size(), 2);
        QTRY_COMPARE(f->views.device(ids[0])->getDeviceState(), int(DeviceOffline));
    }

    void deviceReportedTwiceIsRegisteredOnce()
    {
        f->scanNow();
        f->scanNow();
        scanAndWait();
        QTRY_COMPARE(f->views.ids(FilterAll).size(), 3);
        QTest::qWait(50);
        QCOMPARE(f->views.ids(FilterAll).size(), 3);
    }

    void rhythm()
    {
        f.reset();
        f = std::make_unique<ScanFixture>(3600 * 1000); // its timer never fires: the test ticks
        fillService();
        f->scanner.startScan();
        QTRY_COMPARE(f->scans(), 1); // the first tick scans at once
        for (int round = 2; round <= 3; ++round) {
            for (int ticks = 1; ticks < 10; ++ticks)
                tick();
            QCOMPARE(f->scans(), round - 1);
            tick(); // every tenth tick scans
            QCOMPARE(f->scans(), round);
        }
        f->scanner.stopScan();
        QCOMPARE(f->scans(), 3);
    }

    // A list whose body stalls after its headers for twice the scanner's silence limit (3 s) fails the scan: each
    // transfer gave up on the silence while the service still held the list back, long before the overall limit.
    // The registry keeps what it has, and the tenth tick after the failed scan scans again.
    void stalledListFailsTheScanAndTheScannerGoesOn()
    {
        f.reset();
        f = std::make_unique<ScanFixture>(3600 * 1000); // its timer never fires: the test ticks
        fillService();
        f->service.devices().setListStallMs(6000);
        ThreadSignalCount counted(&f->scanner, &ScanThread::refreshCloudPhoneNumSig);
        f->scanner.startScan(); // the first tick scans at once
        QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(failedScan) + counted.count() > 0, 120000);
        QCOMPARE(counted.count(), 0);
        QVERIFY(logcapture::count(QStringLiteral("Timeout was reached")) > 0);
        QVERIFY(f->views.ids(FilterAll).isEmpty());

        f->service.devices().setListStallMs(0);
        const int scans = f->scans();
        for (int ticks = 1; ticks < ScanThread::TicksPerScan; ++ticks)
            tick();
        QCOMPARE(f->scans(), scans);
        tick();
        QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f->views.ids(FilterAll).size(), 3, 10000);
        QCOMPARE(logcapture::count(failedScan), 1);
    }

    // A stop while the list is on its way lets a list that takes about a second, well within the silence limit,
    // arrive whole: the scan's new device still reaches the registry.
    void stopLetsAListWithinTheSilenceLimitArrive()
    {
        f->service.devices().addRows(1);
        const QString added = f->service.devices().ids().last();
        QVERIFY(stopWithTheListOnItsWay(1));
        QVERIFY(f->scanner.stopScan(30000));
        QCOMPARE(logcapture::count(failedScan), 0);
        QTRY_VERIFY_WITH_TIMEOUT(f->views.registry->isDeviceExist(added), 10000);
    }

    // The same stop ends a list that would keep coming for two minutes once the silence limit has passed since
    // the transfer began: the stop ends it (the transfer's progress is refused), while the service still sends.
    void stopEndsAListThatOutlastsTheSilenceLimit()
    {
        f->service.devices().addRows(1);
        const QString added = f->service.devices().ids().last();
        QVERIFY(stopWithTheListOnItsWay(120));
        QVERIFY(f->scanner.stopScan(60000));
        QCOMPARE(logcapture::count(failedScan), 1);
        QVERIFY(logcapture::count(QStringLiteral("aborted by an application callback")) > 0);
        QVERIFY(!f->views.registry->isDeviceExist(added));
    }

    void rowWithoutServerTokenScansEveryTick()
    {
        f.reset();
        f = std::make_unique<ScanFixture>(10);
        fillService();
        f->service.devices().setServerToken(ids[0], QString());
        f->scanner.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(f->scans() >= 5, 20000);
        f->scanner.stopScan();
        QCOMPARE(f->scans(), f->scanner.ticks());
    }
};

ORV_GL_TEST_MAIN(TestScanThread)
#include "tst_scanthread.moc"
