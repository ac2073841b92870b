/*
 * Follows a device from its ticked row to a streaming tile and back, with a simulated phone at the
 * far end. Each test gets a new fixture, and init returns once a scan has registered the device
 * and its state is 0. Ticks, connections and pictures arrive through the event loop, so the tests
 * poll with time limits and compare the views with the connections the phone itself counts.
 */
#include "scanfixture.h"

#include "phonefarm.h"
#include "qyuvopenglwidget.h"
#include "servicedevices.h"

#include "gltestmain.h"

#include <QSignalSpy>

namespace {

const QString phoneId = QStringLiteral("VM000001");

} // namespace

class TestDeviceWiring : public QObject {
    Q_OBJECT
    std::unique_ptr<ScanFixture> f;
    // Id given by the service, used for views, panel and registry; the simulated phone is looked
    // up by phoneId instead.
    QString deviceId;

    PhoneFarm& phones() { return f->service.phones(); }

    // Queued, so it returns before the row has changed and callers must wait for the effect. The
    // method is found by name at run time: renaming pSetChecked would still compile, and the tests
    // would then time out.
    void tick(bool checked)
    {
        const QSharedPointer<PListItem> row = f->views.device(deviceId)->getListItem();
        QMetaObject::invokeMethod(row.data(), "pSetChecked", Qt::QueuedConnection, Q_ARG(bool, checked));
    }

    void tickAndStream()
    {
        tick(true);
        QTRY_VERIFY_WITH_TIMEOUT(f->views.panel.hasPhone(deviceId), 5000);
        const std::shared_ptr<Phone> tile = f->views.registry->getPhone(deviceId);
        QTRY_VERIFY_WITH_TIMEOUT(tile->isSucReconnect(), 10000);
        // Being connected does not prove that a picture came through; a frame width above 0 does.
        QTRY_VERIFY_WITH_TIMEOUT(tile->pictureWidget()->frameSize().width() > 0, 5000);
        // Exactly one: on a second run this also shows that the earlier connection is gone.
        QCOMPARE(phones().connectionCount(phoneId), 1);
    }

private slots:
    void init()
    {
        f = std::make_unique<ScanFixture>(60000);
        QCOMPARE(phones().addPhone(phoneId, QSize(360, 640), 30), phoneId);
        deviceId = f->service.devices().addPhoneDevice(phoneId, QStringLiteral("one"), 1);
        f->views.panel.resize(800, 600);
        f->views.panel.show();
        // Started after phone and device are registered, so the first scan can already find them.
        f->scanner.startScan();
        QTRY_VERIFY_WITH_TIMEOUT(f->views.registry->isDeviceExist(deviceId), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f->views.device(deviceId)->getDeviceState(), 0, 5000);
    }

    void cleanup() { f.reset(); }

    void tickedRowStreamsAndUntickingStops()
    {
        tickAndStream();
        QVERIFY(f->views.device(deviceId)->isScrcpyRunning());
        QTRY_VERIFY(!f->service.requests(QStringLiteral("/api/user/v2/DeviceScreenCast")).isEmpty());
        tick(false);
        QTRY_COMPARE_WITH_TIMEOUT(phones().connectionCount(phoneId), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!f->views.panel.hasPhone(deviceId), 5000);
        QVERIFY(!f->views.device(deviceId)->getPhone());
    }

    void groupPasteReachesThePhone()
    {
        tickAndStream();
        const auto tile = f->views.panel.findPhone(deviceId);
        // Emptied before the paste, so the first text entry can only come from it.
        phones().clearJournal(phoneId);
        emit tile->VEXAPaste(QStringLiteral("批量粘贴"));
        const auto pasted = [this] {
            // value(0) gives a default when nothing is recorded yet, so polling sees an empty
            // string until the paste arrives.
            return phones().journal(phoneId, QStringLiteral("text")).value(0).values.value(0).toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(pasted(), QStringLiteral("批量粘贴"), 5000);
    }

    void tickedAgainAfterTheTileLeftStreamsAgain()
    {
        tickAndStream();
        tick(false);
        // Waits until the device has let go of its phone; otherwise the second round could find
        // the old tile and check that one.
        QTRY_VERIFY_WITH_TIMEOUT(!f->views.device(deviceId)->getPhone(), 5000);
        tickAndStream();
    }

    void accountDataArrivingLateDoesNotCountAsAFailure()
    {
        // Without a UUID the tile still appears, but no connection may be opened.
        setUserInfo(UserInfo());
        tick(true);
        QTRY_VERIFY_WITH_TIMEOUT(f->views.panel.hasPhone(deviceId), 5000);
        // Keeps the event loop running for a moment, so that a wrong connection would have time to
        // show up.
        QTest::qWait(200);
        QCOMPARE(phones().connectionCount(phoneId), 0);
        UserInfo user;
        user.UUID = QStringLiteral("u-1001");
        setUserInfo(user);
        // No second tick: the arrival of the user info alone must get the waiting tile connected.
        QTRY_COMPARE_WITH_TIMEOUT(phones().connectionCount(phoneId), 1, 10000);
        QCOMPARE(f->views.device(deviceId)->DevState()->failures(), 0);
    }

    void newServerTokenEndsAFetchFailure()
    {
        const QString connectInfo = QStringLiteral("/api/davezaziv/getPhoneConnectInfo");
        // Set before the tick, so the very first fetch already fails.
        f->service.setFault(connectInfo, TestService::Fault::Fail500);
        tick(true);
        QTRY_VERIFY_WITH_TIMEOUT(f->views.device(deviceId)->DevState()->failures() > 0, 15000);
        const int fetches = f->service.requests(connectInfo).size();
        f->service.setFault(connectInfo, TestService::Fault::None);
        QTest::qWait(200);
        QCOMPARE(f->service.requests(connectInfo).size(), fetches); // given up until something changes
        // Changes the token on the service side only; the scan that follows brings it to the
        // client, which must then fetch again without a new tick.
        f->service.devices().setServerToken(deviceId, QStringLiteral("renewed-token"));
        f->scanNow();
        QTRY_COMPARE_WITH_TIMEOUT(phones().connectionCount(phoneId), 1, 15000);
    }

    void deviceThatLeavesTheListStopsItsStream()
    {
        tickAndStream();
        f->service.devices().removeDevice(deviceId);
        f->scanNow();
        // The device object outlives its list entry and reports DeviceGone. By then the tile must
        // have left the panel, while the connection may take a little longer to close.
        QTRY_COMPARE_WITH_TIMEOUT(f->views.device(deviceId)->getDeviceState(), int(DeviceGone), 5000);
        QVERIFY(!f->views.panel.hasPhone(deviceId));
        QTRY_COMPARE_WITH_TIMEOUT(phones().connectionCount(phoneId), 0, 5000);
    }
};

ORV_GL_TEST_MAIN(TestDeviceWiring)
#include "tst_devicewiring.moc"
