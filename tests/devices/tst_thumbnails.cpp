#include "globals.h"
#include "httpapiclient.h"
#include "phone.h"
#include "phonefarm.h"
#include "phoneservicecalls.h"
#include "pimagescache.h"
#include "qyuvopenglwidget.h"
#include "registryfixture.h"
#include "servicedevices.h"
#include "servicescreenshots.h"
#include "testservice.h"
#include "thumbnaillookup.h"

#include "gltestmain.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsView>

#include <atomic>
#include <thread>

using Task = ServiceScreenshots::Task;
using Host = ServiceScreenshots::Host;
Q_DECLARE_METATYPE(ServiceScreenshots::Task)

namespace {

const QString screenshotPath = QStringLiteral("/api/assets/GetScreenshotUrl");

QString shotPath(const QString& id)
{
    return QStringLiteral("/shots/") + id + QStringLiteral(".png");
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}

} // namespace

// The cache of the process, its cycle running against the test service over TLS, with a registry's devices.
class TestThumbnails : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<RegistryFixture> fixture;
    PImagesCache* cache = PImagesCache::instance();

    QString addDevice(const QString& id)
    {
        fixture->add(RegistryFixture::row(id, 1, int(qHash(id) % 100000)));
        cache->add(id);
        return id;
    }

    QImage picture(const QString& id)
    {
        QImage image;
        cache->getImage(id, image);
        return image;
    }

    // A few whole cycles have run since now.
    void letCyclesPass(int count = 3)
    {
        const quint64 target = cache->cycles() + quint64(count);
        QTRY_VERIFY_WITH_TIMEOUT(cache->cycles() >= target, 10000);
    }

    // No earlier test's picture is still read, so only this test's reads decode.
    void letEarlierPicturesGo() { QTRY_COMPARE_WITH_TIMEOUT(cache->decodedPictures(), 0, 10000); }

    bool askedFor(const QString& id) const
    {
        for (const ServiceRequest& request : service.requests(screenshotPath)) {
            if (request.fields(QStringLiteral("device_id[]")).contains(id))
                return true;
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        fixture = std::make_unique<RegistryFixture>();
        cache->setDeviceLookup(Device::thumbnailLookup(fixture->registry.get()));
        cache->setImageSize(405, 720);
        cache->start(20);
    }

    void cleanupTestCase()
    {
        cache->stop();
        cache->setDeviceLookup({}); // before the registry goes
        fixture.reset();
    }

    void init()
    {
        service.screenshots().setTask(Task::Ready);
        service.screenshots().setRefusal(QString());
        service.screenshots().setHost(Host::Normal);
        service.screenshots().setAddressQuery(true);
        service.screenshots().setExpireTime(0);
        service.screenshots().setPictureSize(QSize(1080, 1920));
        cache->setImageSize(405, 720);
    }

    void startTwiceOneThread()
    {
        cache->start(5000);
        QVERIFY(cache->isRunning());
        QCOMPARE(cache->interval(), 20);
    }

    void waitingDeviceGetsThePicture_data()
    {
        QTest::addColumn<QSize>("storeSize");
        QTest::addColumn<bool>("addressQuery");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("scaled into the store size") << QSize(405, 720) << true << QSize(405, 720);
        QTest::newRow("size 0: unscaled") << QSize(0, 720) << true << QSize(1080, 1920);
        QTest::newRow("address without a query") << QSize(405, 720) << false << QSize(405, 720);
    }

    void waitingDeviceGetsThePicture()
    {
        QFETCH(QSize, storeSize);
        QFETCH(bool, addressQuery);
        QFETCH(QSize, stored);
        cache->setImageSize(storeSize.width(), storeSize.height());
        service.screenshots().setAddressQuery(addressQuery);
        const QString id = addDevice(QStringLiteral("W%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' ')));
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), 10000);
        QCOMPARE(picture(id).size(), stored);
        QVERIFY(near(picture(id).pixelColor(stored.width() / 2, stored.height() / 2), ServiceScreenshots::pictureColour()));
        const ServiceRequest fetched = service.requests(shotPath(id)).value(0);
        QVERIFY(fetched.tls);
        QVERIFY(fetched.query.hasQueryItem(QStringLiteral("aaa")));
        QCOMPARE(fetched.query.hasQueryItem(QStringLiteral("sign")), addressQuery);
    }

    // Each cycle downloads the picture again; only new bytes, or a new store size, are decoded again.
    void decodedOnceForItsBytesAndSize()
    {
        letEarlierPicturesGo();
        const QString id = addDevice(QStringLiteral("O1"));
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), 10000);
        const quint64 decodes = cache->decodes();
        const int downloaded = service.requests(shotPath(id)).size();
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull() && service.requests(shotPath(id)).size() >= downloaded + 3, 10000);
        QCOMPARE(cache->decodes(), decodes);

        cache->setImageSize(270, 480);
        QTRY_COMPARE_WITH_TIMEOUT(picture(id).size(), QSize(270, 480), 10000);
        QCOMPARE(cache->decodes(), decodes + 1);

        service.screenshots().setPictureSize(QSize(1080, 1080));
        QTRY_COMPARE_WITH_TIMEOUT(picture(id).size(), QSize(270, 270), 10000);
        QCOMPARE(cache->decodes(), decodes + 2);
    }

    // A tile out of sight only asks whether there is a picture: it is downloaded, not decoded, until a tile in
    // sight reads it; a picture nobody reads any more is let go, its bytes kept.
    void decodedOnlyForTilesInSight()
    {
        letEarlierPicturesGo();
        const quint64 decodes = cache->decodes();
        const QString id = addDevice(QStringLiteral("V1"));
        QTRY_VERIFY_WITH_TIMEOUT(cache->hasImage(id), 10000);
        letCyclesPass();
        QCOMPARE(cache->decodes(), decodes);
        QImage out;
        QVERIFY(!cache->getImage(id, out)); // decoded for this read: it comes with a later one
        QTRY_COMPARE_WITH_TIMEOUT(picture(id).size(), QSize(405, 720), 10000);
        QCOMPARE(cache->decodes(), decodes + 1);
        QTRY_COMPARE_WITH_TIMEOUT(cache->decodedPictures(), 0, 10000);
        QVERIFY(cache->hasImage(id));
    }

    // A pool thread keeps its connection to the picture host: the next downloads need no new one.
    void downloadsReuseTheirConnections()
    {
        const QString id = addDevice(QStringLiteral("C1"));
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(shotPath(id)).size() >= 20, 10000);
        QSet<quint16> connections;
        for (const ServiceRequest& request : service.requests(shotPath(id)))
            connections << request.peerPort;
        QVERIFY2(connections.size() <= 5, qPrintable(QString::number(connections.size()))); // one per pool thread
    }

    void notReadyIgnored_data()
    {
        QTest::addColumn<Task>("task");
        QTest::newRow("not ready") << Task::NotReady;
        QTest::newRow("ready without address") << Task::ReadyWithoutAddress;
    }

    void notReadyIgnored()
    {
        QFETCH(Task, task);
        service.screenshots().setTask(task);
        const QString id = addDevice(QStringLiteral("N%1").arg(int(task)));
        QTRY_VERIFY_WITH_TIMEOUT(askedFor(id), 10000);
        letCyclesPass();
        QVERIFY(picture(id).isNull());
        QCOMPARE(service.requests(shotPath(id)).size(), 0);
        service.screenshots().setTask(Task::Ready); // asked again each cycle, it comes when it is ready
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), 10000);
    }

    void refusalLeavesEntries()
    {
        service.screenshots().setExpireTime(1); // long expired: never served from the address cache
        const QString id = addDevice(QStringLiteral("R1"));
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), 10000);
        service.screenshots().setRefusal(QStringLiteral("截图任务过多"));
        service.clearRequests();
        letCyclesPass();
        QVERIFY(askedFor(id));
        QVERIFY(!picture(id).isNull());
    }

    void goneDeviceDroppedNextCycle()
    {
        const QString id = addDevice(QStringLiteral("G1"));
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), 10000);
        fixture->registry->findOldDevice(id);
        QTRY_VERIFY_WITH_TIMEOUT(picture(id).isNull(), 10000);
        service.clearRequests();
        letCyclesPass();
        QVERIFY(!askedFor(id));
    }

    void unknownIdKeptNotAsked()
    {
        const QString id = QStringLiteral("U1");
        cache->add(id);
        letCyclesPass();
        QVERIFY(!askedFor(id));
        fixture->add(RegistryFixture::row(id, 1, 777)); // still registered: fetched once the registry knows it
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), 10000);
    }

    void oneDownloadPerDeviceOnASlowHost()
    {
        service.screenshots().setHost(Host::Slow); // about a second per picture, cycles every 20 ms
        const QString id = addDevice(QStringLiteral("S1"));
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(shotPath(id)).size() >= 2, 15000);
        QCOMPARE(service.maxInFlight(shotPath(id)), 1);
    }

    void absurdPictureRefused()
    {
        service.screenshots().setHost(Host::AbsurdSize);
        const QString id = addDevice(QStringLiteral("A1"));
        const quint64 before = cache->downloads();
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(shotPath(id)).size() >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(cache->downloads() > before, 10000);
        QVERIFY(picture(id).isNull());
    }

    void removedDuringItsDownload()
    {
        service.screenshots().setHost(Host::Slow);
        const QString id = addDevice(QStringLiteral("D1"));
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(shotPath(id)).size() == 1, 10000);
        const quint64 before = cache->downloads();
        cache->remove(id);
        QTRY_VERIFY_WITH_TIMEOUT(cache->downloads() > before, 10000);
        QImage left(1, 1, QImage::Format_RGB32);
        QVERIFY(!cache->getImage(id, left));
        QCOMPARE(left.size(), QSize(1, 1)); // no entry at all
    }

    // A tile whose restart cannot connect shows the host's picture instead of an empty frame; the picture of a
    // tile out of sight is downloaded, not decoded.
    void tileShowsTheScreenshot()
    {
        const QString phoneId = QStringLiteral("VM000042");
        QCOMPARE(service.phones().addPhone(phoneId, QSize(360, 640), 10), phoneId);
        service.phones().setFault(phoneId, PhoneFarm::Fault::RefuseKey);
        letEarlierPicturesGo();
        QGraphicsScene scene;
        QGraphicsView view(&scene);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.resize(400, 400);
        const auto waitingTile = [&](const QString& id, const QPointF& at) {
            fixture->add(RegistryFixture::row(id, 1, int(qHash(id) % 100000)));
            auto tile = std::make_shared<Phone>(1, id, QStringLiteral("补偿"), QString(), 1, QRectF(0, 0, 180, 340));
            tile->setPos(at);
            scene.addItem(tile.get());
            tile->setWallView(&view);
            return tile;
        };
        const std::shared_ptr<Phone> tile = waitingTile(QStringLiteral("T1"), QPointF(0, 0));
        const std::shared_ptr<Phone> away = waitingTile(QStringLiteral("T2"), QPointF(0, 1000));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const std::shared_ptr<Phone>& t : {tile, away}) {
            t->creatCloudPhone(service.phones().phone(phoneId).connectionString());
            t->restartSw(); // 3 s later the tile waits for a screenshot
        }
        const QPoint inside = view.mapFromScene(tile->pictureWidget()->pos() + QPointF(60, 200));
        QTRY_VERIFY_WITH_TIMEOUT(near(view.grab().toImage().pixelColor(inside), ServiceScreenshots::pictureColour()), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(cache->hasImage(QStringLiteral("T2")), 10000);
        // The same screenshot, read again every 250 ms, is not scaled and drawn again.
        const quint64 painted = tile->paintedPictures();
        const quint64 reads = cache->reads();
        QTRY_VERIFY_WITH_TIMEOUT(cache->reads() >= reads + 4, 5000);
        QCOMPARE(tile->paintedPictures(), painted);
        QCOMPARE(cache->decodedPictures(), 1);
        service.screenshots().setPictureSize(QSize(1080, 1080));
        QTRY_VERIFY_WITH_TIMEOUT(tile->paintedPictures() > painted, 10000);
        for (const std::shared_ptr<Phone>& t : {tile, away})
            scene.removeItem(t.get());
    }

    void controlCallsBesideTheCycleNeverDeadlock()
    {
        for (const QString& id : {QStringLiteral("X1"), QStringLiteral("X2"), QStringLiteral("X3")})
            addDevice(id);
        service.devices().addRows(1);
        const QStringList known = service.devices().ids();
        std::atomic_int finished{0};
        std::vector<std::thread> callers;
        for (int t = 0; t < 4; ++t) {
            callers.emplace_back([&finished, &known] {
                for (int i = 0; i < 10; ++i) {
                    QList<ScreenshotUrlInfo*> out;
                    QString message;
                    apiGetScreenshotUrl(HttpApiClient::instance(), {QStringLiteral("X1")}, 100, true, message, out, false);
                    qDeleteAll(out);
                    apiDeviceRestart(HttpApiClient::instance(), known, message);
                    HttpApiClient::instance()->getAppList(QStringLiteral("X2"), QStringLiteral("1"), message);
                }
                ++finished;
            });
        }
        const quint64 cycles = cache->cycles();
        QTRY_COMPARE_WITH_TIMEOUT(finished.load(), 4, 60000);
        for (std::thread& caller : callers)
            caller.join();
        QVERIFY(cache->cycles() > cycles);
    }

    void stopReturnsWhileDownloadsStall()
    {
        const int interval = cache->interval();
        QVERIFY(cache->stop(30000));
        // Every download from here on stalls: a stop that waited for them to give up could not return before
        // their limit.
        QElapsedTimer sinceStalled;
        sinceStalled.start();
        service.screenshots().setHost(Host::Stall);
        service.clearRequests();
        cache->start(interval);
        addDevice(QStringLiteral("Z1"));
        const auto stalling = [this] {
            const QList<ServiceRequest> all = service.requests();
            return std::any_of(all.cbegin(), all.cend(), [](const ServiceRequest& r) { return r.path.startsWith(QLatin1String("/shots/")); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(stalling(), 10000);
        cache->stop();
        QVERIFY2(sinceStalled.elapsed() < PImagesCache::downloadLimitMs, qPrintable(QString::number(sinceStalled.elapsed())));
        QVERIFY(!cache->isRunning());
    }
};

ORV_GL_TEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
