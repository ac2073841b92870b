#include "scanfixture.h"

#include "servicedevices.h"

#include "gltestmain.h"

#include <QSignalSpy>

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

private slots:
    void accountOf20000PhonesIsScanned()
    {
        ScanFixture f(3'600'000);
        f.service.devices().addRows(20000);
        const DeviceCount counts = scan(f);
        QCOMPARE(counts.online + counts.offline, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(f.views.registry->getDeviceList().size(), 20000, 60000);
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
