#include "budgetpictures.h"
#include "downloadbackoff.h"
#include "globals.h"
#include "hostilepictures.h"
#include "httpapiclient.h"
#include "phone.h"
#include "phonefarm.h"
#include "phonepanel.h"
#include "phoneservicecalls.h"
#include "pimagescache.h"
#include "picturedecode.h"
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

#include <algorithm>
#include <atomic>
#include <thread>

using Task = ServiceScreenshots::Task;
using Host = ServiceScreenshots::Host;
using Validators = ServiceScreenshots::Validators;
Q_DECLARE_METATYPE(ServiceScreenshots::Task)
Q_DECLARE_METATYPE(ServiceScreenshots::Host)
Q_DECLARE_METATYPE(ServiceScreenshots::Validators)

namespace {

const QString screenshotPath = QStringLiteral("/api/assets/GetScreenshotUrl");
// However long a busy machine takes for a download, a decode or a few cycles, well inside a test's time.
constexpr int outcomeMs = 60000;
// Between the cycles of these tests, to have many of them: the client pauses 300 ms.
constexpr int cyclePauseMs = 20;

QString shotPath(const QString& id)
{
    return QStringLiteral("/shots/") + id + QStringLiteral(".png");
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}

constexpr qint64 mebibyte = 1024 * 1024;

// A picture of a phone screen in `colour`, `bytes` long in all: a small PNG with a chunk no decoder reads
// making up the rest, as a screenshot of many megabytes is to the downloads and one of a few hundred to the
// decoder.
QByteArray pictureOfBytes(const QColor& colour, qint64 bytes)
{
    const QByteArray png = budgetpictures::colouredPng(QSize(360, 640), colour);
    constexpr int chunkFrame = 12;
    return hostilepictures::pngWithCopies(png, "zpAd", QByteArray(int(bytes - png.size() - chunkFrame), 'p'), 1);
}

// A PNG of sound structure whose rows name a filter that does not exist: no decoder makes a picture of it.
QByteArray pngOfUnknownFilter(const QSize& size)
{
    QByteArray rows;
    for (int y = 0; y < size.height(); ++y)
        rows += char(9) + QByteArray(3 * size.width(), '\x40');
    return hostilepictures::pngWithPixelData(size, 8, 2, qCompress(rows, 9).mid(4));
}

} // namespace

// The cache of the process, its cycle running against the test service over TLS, with a registry's devices.
class TestThumbnails : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<RegistryFixture> fixture;
    PImagesCache* cache = PImagesCache::instance();
    QStringList added;                // the ids this test function registered with the cache
    std::atomic<qint64> clockMs{0};   // the cache's time while a test sets it

    // A device of the registry, waiting for its thumbnail.
    QString addDevice(const QString& id)
    {
        fixture->add(RegistryFixture::row(id, 1, int(qHash(id) % 100000)));
        cache->add(id);
        added << id;
        return id;
    }

    void takeTheClock()
    {
        clockMs = 1000000;
        cache->setClock([this] { return clockMs.load(); });
    }

    // Reads as a tile in sight does.
    void readAll(const QStringList& ids)
    {
        QImage image;
        for (const QString& id : ids)
            cache->getImage(id, image);
    }

    int fetches(const QString& id) const { return service.requests(shotPath(id)).size(); }

    // The requests for `id`'s picture at the address numbered `address` (ServiceScreenshots::setAddress).
    QList<ServiceRequest> fetchesAt(const QString& id, int address) const
    {
        const QString file = address == 0 ? id : QStringLiteral("%1.%2").arg(id).arg(address);
        return service.requests(QStringLiteral("/shots/") + file + QStringLiteral(".png"));
    }

    // `count` phones more whose host serves `served` as `host` does, into `ids`.
    void addServedPhones(int count, const QByteArray& served, QStringList& ids, Host host = Host::Served)
    {
        service.screenshots().setServedBytes(served);
        service.screenshots().setHost(host);
        const QString prefix = QString::number(qHash(QString::fromLatin1(QTest::currentTestFunction())
                                                     + QString::fromLatin1(QTest::currentDataTag())));
        const int first = ids.size() + 1;
        for (int i = first; i < first + count; ++i)
            ids << addDevice(QStringLiteral("P%1-%2").arg(prefix).arg(i));
    }

    // As addServedPhones; true once each of `ids` has its picture and two more downloads of each have settled
    // since, so none of those before is still running.
    bool phonesWithPicture(int count, const QByteArray& served, QStringList& ids)
    {
        addServedPhones(count, served, ids);
        const auto allHave = [&] { return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return cache->hasImage(id); }); };
        if (!QTest::qWaitFor(allHave, 4 * outcomeMs))
            return false;
        const quint64 downloads = cache->downloads();
        return QTest::qWaitFor([&] { return cache->downloads() >= downloads + 2 * quint64(ids.size()); }, 4 * outcomeMs);
    }

    // Every picture of `ids` shows, read as tiles in sight read.
    bool allShown(const QStringList& ids)
    {
        return QTest::qWaitFor([&] {
            return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return !picture(id).isNull(); });
        }, 4 * outcomeMs);
    }

    // Empty while the downloads kept now, and the most kept and in flight at once, fit the cap; else the figures.
    QString beyondTheCap()
    {
        const qint64 kept = cache->keptDownloadBytes();
        const qint64 peak = cache->peakDownloadBytes();
        if (kept <= PImagesCache::maxDownloadBytes && peak <= PImagesCache::maxDownloadBytes)
            return {};
        return QStringLiteral("kept %1 bytes, at most %2 with those in flight").arg(kept).arg(peak);
    }

    QImage picture(const QString& id)
    {
        QImage image;
        cache->getImage(id, image);
        return image;
    }

    // Moves the clock to one short of `delayMs` on: no download of `ids`; then to it: one more of each, settled.
    bool waitFor(const QStringList& ids, qint64 delayMs)
    {
        const quint64 downloads = cache->downloads();
        QHash<QString, int> fetched;
        for (const QString& id : ids)
            fetched[id] = fetches(id);
        const auto fetchedMore = [&](int more) {
            return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return fetches(id) == fetched[id] + more; });
        };
        clockMs += delayMs - 1;
        letCyclesPass();
        if (!fetchedMore(0))
            return false;
        clockMs += 1;
        return QTest::qWaitFor([&] { return fetchedMore(1) && cache->downloads() == downloads + quint64(ids.size()); },
                               outcomeMs);
    }

    // The hosts' kinds of naming their pictures, and whether a host of that kind tells that one is unchanged.
    static void hostKinds()
    {
        QTest::addColumn<Validators>("validators");
        QTest::addColumn<bool>("validates");
        QTest::newRow("a stable ETag") << Validators::StableEtag << true;
        QTest::newRow("no name") << Validators::None << false;
        QTest::newRow("an ETag changing on every answer") << Validators::ChangingEtag << false;
        QTest::newRow("Last-Modified only") << Validators::LastModified << true;
    }

    // Once `ids` show the picture their host serves at the address numbered `address`, the clock standing: a host
    // that tells an unchanged picture answers "not modified" every cycle and sends no byte; another sends it whole
    // once more, then the phone is not asked again while the clock stands. Nothing is checked or decoded again.
    // `before`: the downloads the cache had counted before the first of `ids`.
    void quietWhileTheSame(const QStringList& ids, bool validates, int address, quint64 before)
    {
        const quint64 checks = cache->checks();
        const quint64 decodes = cache->decodes();
        if (validates) {
            service.screenshots().clearServed();
            QTRY_VERIFY_WITH_TIMEOUT((readAll(ids), service.screenshots().notModifiedAnswers() >= 3 * ids.size()),
                                     outcomeMs);
            QCOMPARE(service.screenshots().bytesServed(), 0);
        } else {
            const auto fetchedTwice = [&] {
                return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return fetchesAt(id, address).size() >= 2; });
            };
            QTRY_VERIFY_WITH_TIMEOUT((readAll(ids), fetchedTwice() && allSettled(ids, before)), outcomeMs);
            letCyclesPass();
            for (const QString& id : ids)
                QCOMPARE(fetchesAt(id, address).size(), 2);
        }
        QCOMPARE(cache->checks(), checks);
        QCOMPARE(cache->decodes(), decodes);
    }

    // Requests for `id`'s picture at any address.
    int fetchesOfAnyAddress(const QString& id) const
    {
        const QList<ServiceRequest> all = service.requests();
        return int(std::count_if(all.cbegin(), all.cend(), [&](const ServiceRequest& request) {
            return request.path.startsWith(QLatin1String("/shots/"))
                && request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0) == id;
        }));
    }

    // True when every download of `ids` has settled, the cache having counted `before` downloads before their first.
    bool allSettled(const QStringList& ids, quint64 before) const
    {
        quint64 fetched = 0;
        for (const QString& id : ids)
            fetched += quint64(fetchesOfAnyAddress(id));
        return cache->downloads() == before + fetched;
    }

    // True when no phone of `ids` was asked for its picture over a few cycles, every download of them settled.
    bool askedNoMore(const QStringList& ids, quint64 before)
    {
        QHash<QString, int> fetched;
        for (const QString& id : ids)
            fetched[id] = fetchesOfAnyAddress(id);
        letCyclesPass();
        return allSettled(ids, before)
            && std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return fetchesOfAnyAddress(id) == fetched[id]; });
    }

    bool allShow(const QStringList& ids, const QColor& colour)
    {
        return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return near(picture(id).pixelColor(200, 400), colour); });
    }

    // A few whole cycles have run since now.
    void letCyclesPass(int count = 3)
    {
        const quint64 target = cache->cycles() + quint64(count);
        QTRY_VERIFY_WITH_TIMEOUT(cache->cycles() >= target, outcomeMs);
    }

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
        cache->start(cyclePauseMs);
    }

    void cleanupTestCase()
    {
        cache->stop();
        cache->setDeviceLookup({}); // before the registry goes
        fixture.reset();
    }

    // No picture of this test is left, nor a download or decode of one running: the next test counts only its
    // own.
    void cleanup()
    {
        for (const QString& id : qAsConst(added))
            cache->remove(id);
        added.clear();
        cache->setClock({});
        QVERIFY(cache->stop(outcomeMs));
        cache->start(cyclePauseMs);
        QCOMPARE(cache->decodesRunning(), 0);
        QCOMPARE(cache->decodedPictures(), 0);
    }

    void init()
    {
        service.screenshots().setAddress(0, QByteArray());
        service.screenshots().setTask(Task::Ready);
        service.screenshots().setRefusal(QString());
        service.screenshots().setHost(Host::Normal);
        service.screenshots().setValidators(Validators::StableEtag);
        service.screenshots().setAddressQuery(true);
        service.screenshots().setExpireTime(0);
        service.screenshots().setPictureSize(QSize(1080, 1920));
        cache->setImageSize(405, 720);
    }

    void startTwiceOneThread()
    {
        cache->start(5000);
        QVERIFY(cache->isRunning());
        QCOMPARE(cache->interval(), cyclePauseMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), outcomeMs);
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
        const QString id = addDevice(QStringLiteral("O1"));
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), outcomeMs);
        const quint64 decodes = cache->decodes();
        const int downloaded = service.requests(shotPath(id)).size();
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull() && service.requests(shotPath(id)).size() >= downloaded + 3, outcomeMs);
        QCOMPARE(cache->decodes(), decodes);

        cache->setImageSize(270, 480);
        QTRY_COMPARE_WITH_TIMEOUT(picture(id).size(), QSize(270, 480), outcomeMs);
        QCOMPARE(cache->decodes(), decodes + 1);

        service.screenshots().setPictureSize(QSize(1080, 1080));
        QTRY_COMPARE_WITH_TIMEOUT(picture(id).size(), QSize(270, 270), outcomeMs);
        QCOMPARE(cache->decodes(), decodes + 2);
    }

    // A tile out of sight only asks whether there is a picture: it is downloaded, not decoded, until a tile in
    // sight reads it; once decoded it stays, read or not, and no read decodes it again.
    void decodedOnlyForTilesInSight()
    {
        takeTheClock();
        const quint64 decodes = cache->decodes();
        const QString id = addDevice(QStringLiteral("V1"));
        QTRY_VERIFY_WITH_TIMEOUT(cache->hasImage(id), outcomeMs);
        letCyclesPass();
        QCOMPARE(cache->decodes(), decodes);
        QImage out;
        QVERIFY(!cache->getImage(id, out)); // decoded for this read: it comes with a later one
        QTRY_COMPARE_WITH_TIMEOUT(picture(id).size(), QSize(405, 720), outcomeMs);
        QCOMPARE(cache->decodes(), decodes + 1);
        clockMs += 100 * PImagesCache::inSightMs; // out of sight for a long while
        const quint64 downloads = cache->downloads();
        QTRY_VERIFY_WITH_TIMEOUT(cache->downloads() >= downloads + 3, outcomeMs);
        QCOMPARE(cache->decodedPictures(), 1);
        QCOMPARE(picture(id).size(), QSize(405, 720));
        QCOMPARE(cache->decodes(), decodes + 1);
    }

    // A pool thread keeps its connection to the picture host: the next downloads need no new one. The host's
    // own picture and bytes it was given alike, as a picture host keeps its connections for every picture.
    void downloadsReuseTheirConnections_data()
    {
        QTest::addColumn<Host>("host");
        QTest::newRow("the host's picture") << Host::Normal;
        QTest::newRow("bytes the host was given") << Host::Served;
    }

    void downloadsReuseTheirConnections()
    {
        QFETCH(Host, host);
        service.screenshots().setServedBytes(budgetpictures::colouredPng(QSize(360, 640), Qt::darkCyan));
        service.screenshots().setHost(host);
        const QString id = addDevice(QStringLiteral("C%1").arg(int(host)));
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(shotPath(id)).size() >= 20, outcomeMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(askedFor(id), outcomeMs);
        letCyclesPass();
        QVERIFY(picture(id).isNull());
        QCOMPARE(service.requests(shotPath(id)).size(), 0);
        service.screenshots().setTask(Task::Ready); // asked again each cycle, it comes when it is ready
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), outcomeMs);
    }

    void refusalLeavesEntries()
    {
        service.screenshots().setExpireTime(1); // long expired: never served from the address cache
        const QString id = addDevice(QStringLiteral("R1"));
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), outcomeMs);
        service.screenshots().setRefusal(QStringLiteral("截图任务过多"));
        service.clearRequests();
        letCyclesPass();
        QVERIFY(askedFor(id));
        QVERIFY(!picture(id).isNull());
    }

    void goneDeviceDroppedNextCycle()
    {
        const QString id = addDevice(QStringLiteral("G1"));
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), outcomeMs);
        fixture->registry->findOldDevice(id);
        QTRY_VERIFY_WITH_TIMEOUT(picture(id).isNull(), outcomeMs);
        service.clearRequests();
        letCyclesPass();
        QVERIFY(!askedFor(id));
    }

    void unknownIdKeptNotAsked()
    {
        const QString id = QStringLiteral("U1");
        cache->add(id);
        added << id;
        letCyclesPass();
        QVERIFY(!askedFor(id));
        fixture->add(RegistryFixture::row(id, 1, 777)); // still registered: fetched once the registry knows it
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), outcomeMs);
    }

    void oneDownloadPerDeviceOnASlowHost()
    {
        service.screenshots().setHost(Host::Slow); // about a second per picture, cycles every 20 ms
        const QString id = addDevice(QStringLiteral("S1"));
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(shotPath(id)).size() >= 2, outcomeMs);
        QCOMPARE(service.maxInFlight(shotPath(id)), 1);
    }

    void absurdPictureRefused()
    {
        service.screenshots().setHost(Host::AbsurdSize);
        const QString id = addDevice(QStringLiteral("A1"));
        const quint64 before = cache->downloads();
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(shotPath(id)).size() >= 1, outcomeMs);
        QTRY_VERIFY_WITH_TIMEOUT(cache->downloads() > before, outcomeMs);
        QVERIFY(picture(id).isNull());
    }

    // Several phones whose screenshot is no picture: each is refused once and not downloaded again while the
    // service's list names the same screenshot, however often it is asked; checked once, and decoded at most once,
    // when the check lets the decoder refuse it; the same bytes as a new screenshot are downloaded again but
    // neither checked nor decoded again; none of their bytes is kept; a picture as a new screenshot is shown.
    void refusedPictureFetchedOnceWhileTheSame_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("decoded");
        const QSize screen(180, 320);
        const qint64 rows = qint64(screen.height()) * (1 + 3 * screen.width());
        QTest::newRow("pixel data past its rows")
            << hostilepictures::pngWithPixelData(screen, 8, 2, hostilepictures::zeroStream(rows * 64)) << true << true;
        QTest::newRow("an error text") << QByteArray("<html><body>busy</body></html>") << true << false;
        QTest::newRow("sound structure, no picture") << pngOfUnknownFilter(screen) << true << true;
        QTest::newRow("one byte more than a download may hold")
            << QByteArray(int(PImagesCache::maxPictureBytes) + 1, 'x') << false << false;
    }

    void refusedPictureFetchedOnceWhileTheSame()
    {
        QFETCH(QByteArray, served);
        QFETCH(bool, checked);
        QFETCH(bool, decoded);
        service.screenshots().setExpireTime(1); // long expired: every cycle asks the service again
        service.screenshots().setServedBytes(served);
        service.screenshots().setHost(Host::Served);
        const quint64 checks = cache->checks();
        const quint64 decodes = cache->decodes();
        const quint64 refusals = cache->refusals();
        const QString row = QString::number(qHash(QString::fromLatin1(QTest::currentDataTag())));
        QStringList ids;
        for (int i = 1; i <= 3; ++i)
            ids << addDevice(QStringLiteral("F%1-%2").arg(row).arg(i));
        const int phones = ids.size();
        // A download that fails (on a busy machine one may reach its time limit) is no refusal: it is tried again
        // after its back-off. What counts is that none follows a refusal while the screenshot stays the same.
        const auto fetchCounts = [&] {
            QList<int> counts;
            for (const QString& id : qAsConst(ids))
                counts << fetches(id);
            return counts;
        };
        const auto fetchedNoMore = [&](const QList<int>& counts) {
            const quint64 cycles = cache->cycles();
            QTRY_VERIFY_WITH_TIMEOUT((readAll(ids), cache->cycles() >= cycles + 5 && cache->decodesRunning() == 0), outcomeMs);
            QCOMPARE(fetchCounts(), counts);
        };
        // Read as tiles in sight read, so a picture that passed the check is decoded too.
        QTRY_VERIFY_WITH_TIMEOUT((readAll(ids), cache->refusals() == refusals + phones && cache->decodesRunning() == 0),
                                 outcomeMs);
        const QList<int> refused = fetchCounts();
        fetchedNoMore(refused);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(!refused.contains(0));
        QCOMPARE(cache->refusals(), refusals + phones);
        QCOMPARE(cache->checks(), checks + (checked ? phones : 0));
        QCOMPARE(cache->decodes(), decodes + (decoded ? phones : 0));
        QCOMPARE(cache->keptDownloadBytes(), 0); // nothing of bytes that are no picture is kept
        for (const QString& id : qAsConst(ids)) {
            QVERIFY(picture(id).isNull());
            QVERIFY(!cache->hasImage(id));
        }

        const quint64 decodesBefore = cache->decodes();
        service.screenshots().setServedBytes(served); // the same bytes, a new screenshot: after the back-off
        QTRY_VERIFY_WITH_TIMEOUT((readAll(ids), cache->refusals() == refusals + 2 * phones), outcomeMs);
        const QList<int> refusedAgain = fetchCounts();
        fetchedNoMore(refusedAgain);
        if (QTest::currentTestFailed())
            return;
        for (int i = 0; i < phones; ++i)
            QVERIFY(refusedAgain.at(i) > refused.at(i));
        QCOMPARE(cache->checks(), checks + (checked ? phones : 0));
        QCOMPARE(cache->decodes(), decodesBefore);

        service.screenshots().setHost(Host::Normal);
        for (const QString& id : qAsConst(ids))
            QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), outcomeMs);
    }

    // Many phones whose large screenshots stay the same: once each is in, the host answers every cycle's request
    // "not modified" and sends no byte more, nothing is checked or decoded again, no cycle walks the heaps to hand
    // memory back, and the cache keeps no more of their bytes than its cap, those in flight included; a host
    // without ETags sends them whole each time they are asked for, still kept within the cap, and the memory of
    // each whole download goes back to the system.
    void largeUnchangedPicturesNotFetchedAgain_data()
    {
        QTest::addColumn<bool>("etags");
        QTest::newRow("host with ETags") << true;
        QTest::newRow("host without ETags") << false;
    }

    void largeUnchangedPicturesNotFetchedAgain()
    {
        QFETCH(bool, etags);
        const QColor colour(0x66, 0x33, 0x99);
        const QByteArray served = pictureOfBytes(colour, 5 * mebibyte);
        service.screenshots().setValidators(etags ? Validators::StableEtag : Validators::None);
        const int phones = 8; // 40 MiB of pictures
        QStringList ids;
        QVERIFY(phonesWithPicture(phones, served, ids));
        const QStringList inSight = ids.mid(0, 3);
        QVERIFY(allShown(inSight));
        const quint64 downloads = cache->downloads();
        QTRY_VERIFY_WITH_TIMEOUT((readAll(inSight), cache->downloads() >= downloads + 2 * phones), 4 * outcomeMs);
        letCyclesPass(2); // the memory of what went before is handed back

        service.screenshots().clearServed();
        const quint64 returns = cache->memoryReturns();
        const quint64 unchanged = cache->unchanged();
        const quint64 checks = cache->checks();
        const quint64 decodes = cache->decodes();
        const quint64 settled = cache->downloads();
        // Each phone asked three times more, answered "not modified" or, by a host without ETags, whole (downloads
        // running when the count was cleared settle after it, their answers counted before).
        const auto answered = [&] {
            return etags ? service.screenshots().notModifiedAnswers() >= 3 * phones
                         : service.screenshots().bytesServed() >= 3 * phones * served.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT((readAll(inSight), cache->downloads() >= settled + 3 * phones && answered()),
                                 4 * outcomeMs);
        QCOMPARE(cache->checks(), checks);
        if (etags) {
            QCOMPARE(service.screenshots().bytesServed(), 0);
            QVERIFY(cache->unchanged() >= unchanged + 3 * phones);
            QCOMPARE(cache->memoryReturns(), returns);
        } else {
            QCOMPARE(service.screenshots().notModifiedAnswers(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(cache->memoryReturns() > returns, outcomeMs);
        }
        QCOMPARE(cache->decodes(), decodes);
        QVERIFY2(beyondTheCap().isEmpty(), qPrintable(beyondTheCap()));
        for (const QString& id : inSight)
            QVERIFY(near(picture(id).pixelColor(200, 400), colour));
    }

    // A picture that changes at the same address comes whole although the cache names the one it has, and shows;
    // the requests after it name the new one and are answered "not modified".
    void changedPictureDownloadedAndShown()
    {
        const QColor first(0x99, 0x33, 0x33);
        const QColor second(0x33, 0x99, 0x33);
        const QByteArray before = budgetpictures::colouredPng(QSize(360, 640), first);
        const QByteArray after = budgetpictures::colouredPng(QSize(360, 640), second);
        QStringList ids;
        QVERIFY(phonesWithPicture(1, before, ids));
        const QString id = ids.first();
        const auto lastAsked = [&] { return service.requests(shotPath(id)).last().header("If-None-Match"); };
        QTRY_VERIFY_WITH_TIMEOUT(near(picture(id).pixelColor(200, 400), first), outcomeMs);
        QCOMPARE(lastAsked(), ServiceScreenshots::etagOf(before));
        const int unchanged = service.screenshots().notModifiedAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(service.screenshots().notModifiedAnswers() >= unchanged + 3, outcomeMs);

        service.screenshots().clearServed();
        service.screenshots().setServedBytes(after);
        QTRY_VERIFY_WITH_TIMEOUT(near(picture(id).pixelColor(200, 400), second), outcomeMs);
        QVERIFY(service.screenshots().bytesServed() >= after.size());
        QTRY_COMPARE_WITH_TIMEOUT(lastAsked(), ServiceScreenshots::etagOf(after), outcomeMs);
        const int served = int(service.screenshots().bytesServed());
        const int answered = service.screenshots().notModifiedAnswers();
        QTRY_VERIFY_WITH_TIMEOUT(service.screenshots().notModifiedAnswers() >= answered + 3, outcomeMs);
        QCOMPARE(service.screenshots().bytesServed(), served);
    }

    // A wall filled with pictures that stay the same: a host that tells an unchanged picture is asked every cycle
    // and sends nothing; from another each picture comes whole once more, then its phone waits, twice as long after
    // each time it came back the same, up to the bound, and not a millisecond less.
    void unchangedPicturesOfAFilledWall_data() { hostKinds(); }

    void unchangedPicturesOfAFilledWall()
    {
        QFETCH(Validators, validators);
        QFETCH(bool, validates);
        takeTheClock();
        service.screenshots().setValidators(validators);
        const QColor colour(0x66, 0x99, 0x33);
        const quint64 before = cache->downloads();
        QStringList ids;
        addServedPhones(4, pictureOfBytes(colour, mebibyte), ids);
        QVERIFY(allShown(ids));
        quietWhileTheSame(ids, validates, 0, before);
        if (QTest::currentTestFailed())
            return;
        if (!validates) {
            QCOMPARE(UnchangedBackoff::delayAfter(4), UnchangedBackoff::maxDelayMs); // the bound, reached
            for (int times = 1; times <= 5; ++times)
                QVERIFY2(waitFor(ids, UnchangedBackoff::delayAfter(times)), qPrintable(QStringLiteral("after %1 times").arg(times)));
        }
        QVERIFY(allShow(ids, colour));
    }

    // Pictures of more than a third of the cap on a host that stalls after their first KiB: two downloads hold
    // their room, and the third phone's, put off for want of room, is not tried again while they hold it. Once
    // they end it comes, every phone shows its picture, and the pictures are asked for again as their host allows.
    void pictureLeftForRoomWaitsForIt_data() { hostKinds(); }

    void pictureLeftForRoomWaitsForIt()
    {
        QFETCH(Validators, validators);
        QFETCH(bool, validates);
        takeTheClock();
        service.screenshots().setValidators(validators);
        const QColor colour(0x99, 0x33, 0x66);
        const quint64 before = cache->downloads();
        const quint64 deferred = cache->deferred();
        QStringList ids;
        addServedPhones(3, pictureOfBytes(colour, PImagesCache::maxDownloadBytes * 3 / 8), ids, Host::ServedStalling);
        const auto fetchedOnce = [&] {
            return std::all_of(ids.cbegin(), ids.cend(), [&](const QString& id) { return fetches(id) == 1; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(fetchedOnce() && cache->deferred() == deferred + 1, outcomeMs);
        letCyclesPass(5);
        QVERIFY(fetchedOnce());
        QCOMPARE(cache->deferred(), deferred + 1);

        QVERIFY(cache->stop(outcomeMs)); // the stalled downloads end
        service.screenshots().setHost(Host::Served);
        cache->start(cyclePauseMs);
        QVERIFY(allShown(ids));
        QVERIFY(allShow(ids, colour));
        if (validates)
            quietWhileTheSame(ids, validates, 0, before);
        else
            QTRY_VERIFY_WITH_TIMEOUT((readAll(ids), askedNoMore(ids, before)), 4 * outcomeMs);
    }

    // A phone whose picture stays the same, waiting or not, is asked at once for the picture at the address the
    // service names next, without the name its host gave the picture at the old one (a host may give one name to
    // pictures at two addresses), and shows it; there it is asked for as its host allows.
    void anotherAddressAskedAtOnce_data()
    {
        hostKinds();
        QTest::newRow("one ETag for every picture at every address") << Validators::SharedEtag << true;
    }

    void anotherAddressAskedAtOnce()
    {
        QFETCH(Validators, validators);
        QFETCH(bool, validates);
        takeTheClock();
        service.screenshots().setExpireTime(1); // long expired: every cycle asks the service for the address
        service.screenshots().setValidators(validators);
        const QColor first(0x33, 0x66, 0x66);
        const QColor second(0x99, 0x99, 0x33);
        const quint64 before = cache->downloads();
        QStringList ids;
        addServedPhones(2, budgetpictures::colouredPng(QSize(360, 640), first), ids);
        QVERIFY(allShown(ids));
        quietWhileTheSame(ids, validates, 0, before);
        if (QTest::currentTestFailed())
            return;

        service.screenshots().setAddress(1, budgetpictures::colouredPng(QSize(360, 640), second));
        QTRY_VERIFY_WITH_TIMEOUT(allShow(ids, second), outcomeMs);
        for (const QString& id : qAsConst(ids)) {
            const ServiceRequest asked = fetchesAt(id, 1).value(0);
            QVERIFY(asked.header("If-None-Match").isEmpty());
            QVERIFY(asked.header("If-Modified-Since").isEmpty());
        }
        quietWhileTheSame(ids, validates, 1, before);
    }

    // Kept downloads up to the cap, those in flight counted with them: pictures that fit all stay; a byte more
    // each and one goes; one picture more, downloaded with the others or once they are all kept, and one goes, no
    // more than makes room for it, the picture coming whole at its first download; pictures of half the cap (the largest a download may bring), more than fit at
    // once, are downloaded no more than two at a time. The memory of bytes that went goes back to the system. A
    // tile whose bytes went gets them again whole when it comes into sight, and every tile shows its picture.
    void keptDownloadsWithinTheirCap_data()
    {
        QTest::addColumn<int>("phones");
        QTest::addColumn<int>("later"); // phones added once the first have their pictures
        QTest::addColumn<qint64>("pictureBytes");
        QTest::addColumn<int>("kept");
        const qint64 cap = PImagesCache::maxDownloadBytes;
        QTest::newRow("four of a quarter of the cap: all kept") << 4 << 0 << cap / 4 << 4;
        QTest::newRow("four of a byte more: three kept") << 4 << 0 << cap / 4 + 1 << 3;
        QTest::newRow("five of a quarter: four kept, the cap filled again") << 5 << 0 << cap / 4 << 4;
        QTest::newRow("four of a quarter kept, then a fifth: one goes for it") << 4 << 1 << cap / 4 << 4;
        QTest::newRow("six of half the cap: two kept") << 6 << 0 << cap / 2 << 2;
    }

    void keptDownloadsWithinTheirCap()
    {
        QFETCH(int, phones);
        QFETCH(int, later);
        QFETCH(qint64, pictureBytes);
        QFETCH(int, kept);
        QCOMPARE(PImagesCache::maxPictureBytes, PImagesCache::maxDownloadBytes / 2);
        const QColor colour(0x33, 0x66, 0x99);
        const QByteArray served = pictureOfBytes(colour, pictureBytes);
        const quint64 returns = cache->memoryReturns();
        QStringList ids;
        QVERIFY(phonesWithPicture(phones, served, ids));
        if (later > 0) {
            service.screenshots().clearServed();
            QVERIFY(phonesWithPicture(later, served, ids));
            QCOMPARE(service.screenshots().bytesServed(), later * pictureBytes);
        }
        QCOMPARE(cache->keptDownloadBytes(), kept * pictureBytes);
        if (kept < ids.size())
            QTRY_VERIFY_WITH_TIMEOUT(cache->memoryReturns() > returns, outcomeMs);
        QVERIFY2(beyondTheCap().isEmpty(), qPrintable(beyondTheCap()));
        QVERIFY(allShown(ids));
        for (const QString& id : ids)
            QVERIFY(near(picture(id).pixelColor(200, 400), colour));
        QVERIFY2(beyondTheCap().isEmpty(), qPrintable(beyondTheCap()));
    }

    // Room for a new picture is made with the bytes of a picture decoded already, whose tile shows it without them,
    // before those of pictures no tile has read: those tiles, coming into sight, decode the bytes kept and need no
    // download of them.
    void decodedPicturesLetTheirBytesGoFirst()
    {
        const qint64 quarter = PImagesCache::maxDownloadBytes / 4;
        const QColor colour(0x99, 0x66, 0x33);
        const QByteArray served = pictureOfBytes(colour, quarter);
        QStringList ids;
        QVERIFY(phonesWithPicture(4, served, ids));
        QVERIFY(allShown(ids.mid(3)));
        QVERIFY(phonesWithPicture(1, served, ids));
        QCOMPARE(cache->keptDownloadBytes(), 4 * quarter);
        service.screenshots().clearServed();
        QVERIFY(allShown(ids));
        QCOMPARE(service.screenshots().bytesServed(), 0);
        for (const QString& id : ids)
            QVERIFY(near(picture(id).pixelColor(200, 400), colour));
    }

    // A screenshot that is no picture is not downloaded again while the service names it, however long after the
    // back-off of its failure.
    void refusedScreenshotNotFetchedPastItsBackOff()
    {
        takeTheClock();
        service.screenshots().setExpireTime(1); // long expired: every cycle asks the service again
        service.screenshots().setServedBytes("<html><body>busy</body></html>");
        service.screenshots().setHost(Host::Served);
        const quint64 downloads = cache->downloads();
        const QString id = addDevice(QStringLiteral("RB1"));
        QTRY_VERIFY_WITH_TIMEOUT(cache->downloads() > downloads, outcomeMs);
        clockMs += 2 * DownloadBackoff::maxDelayMs;
        const int asked = service.requests(screenshotPath).size();
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(screenshotPath).size() >= asked + 5, outcomeMs);
        letCyclesPass();
        QCOMPARE(fetches(id), 1);
        QVERIFY(!cache->hasImage(id));
    }

    // A device whose downloads fail waits twice as long after each failure, up to the bound, and not a
    // millisecond less; a picture ends the wait, and the next failure waits the first delay again.
    void failedDownloadsBackOff_data()
    {
        QTest::addColumn<Host>("host");
        QTest::newRow("error page") << Host::NotFound;
        QTest::newRow("cut off") << Host::CutOff;
    }

    void failedDownloadsBackOff()
    {
        QFETCH(Host, host);
        takeTheClock();
        service.screenshots().setHost(host);
        const quint64 before = cache->downloads();
        const QString id = addDevice(QStringLiteral("B%1").arg(int(host)));
        const auto waitsFor = [&](int failures) { return waitFor({id}, DownloadBackoff::delayAfter(failures)); };
        QTRY_VERIFY_WITH_TIMEOUT(fetches(id) == 1 && cache->downloads() == before + 1, outcomeMs);
        QCOMPARE(DownloadBackoff::delayAfter(7), DownloadBackoff::maxDelayMs); // the bound, reached
        for (int failures = 1; failures <= 8; ++failures)
            QVERIFY2(waitsFor(failures), qPrintable(QStringLiteral("after %1 failures").arg(failures)));

        service.screenshots().setHost(Host::Normal);
        clockMs += DownloadBackoff::maxDelayMs;
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), outcomeMs);
        const int pictured = fetches(id);
        QTRY_VERIFY_WITH_TIMEOUT(fetches(id) >= pictured + 3, outcomeMs); // every cycle again, the clock standing
        // Every download settled, then the host fails again: the first failure waits the first delay.
        QVERIFY(cache->stop(outcomeMs));
        service.screenshots().setHost(host);
        const quint64 downloads = cache->downloads();
        const int fetched = fetches(id);
        cache->start(cyclePauseMs);
        QTRY_VERIFY_WITH_TIMEOUT(fetches(id) == fetched + 1 && cache->downloads() == downloads + 1, outcomeMs);
        QVERIFY(waitsFor(1));
        QVERIFY(!picture(id).isNull()); // the picture stays meanwhile
    }

    // A download that stop() cuts short is no failure of the host: after the next start the device does not
    // wait, however long the time stands still.
    void stoppedDownloadBacksNothingOff()
    {
        takeTheClock();
        service.screenshots().setHost(Host::Stall);
        const QString id = addDevice(QStringLiteral("Q1"));
        QTRY_COMPARE_WITH_TIMEOUT(fetches(id), 1, outcomeMs);
        QVERIFY(cache->stop(outcomeMs));
        service.screenshots().setHost(Host::Normal);
        cache->start(cyclePauseMs);
        QTRY_VERIFY_WITH_TIMEOUT(!picture(id).isNull(), outcomeMs);
    }

    // Pictures no tile in sight reads stay up to the budget, those read longest ago going first beyond it;
    // pictures tiles in sight read all stay.
    void keptPicturesWithinTheirBudget_data()
    {
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("inSight");
        QTest::addColumn<int>("kept");
        const int fit = int(PImagesCache::maxKeptBytes / (4 * 1024 * 1024));
        QTest::newRow("as many as fit, out of sight") << fit << false << fit;
        QTest::newRow("one more out of sight: the first read goes") << fit + 1 << false << fit;
        QTest::newRow("one more, all in sight") << fit + 1 << true << fit + 1;
    }

    void keptPicturesWithinTheirBudget()
    {
        QFETCH(int, devices);
        QFETCH(bool, inSight);
        QFETCH(int, kept);
        takeTheClock();
        service.screenshots().setPictureSize(QSize(1024, 1024)); // 4 MiB decoded
        cache->setImageSize(1024, 1024);
        QStringList ids;
        for (int i = 1; i <= devices; ++i) {
            ids << addDevice(QStringLiteral("K%1-%2").arg(int(inSight)).arg(i));
            QTRY_VERIFY_WITH_TIMEOUT(!picture(ids.last()).isNull(), outcomeMs);
            if (!inSight)
                clockMs += PImagesCache::inSightMs + 1;
        }
        QCOMPARE(cache->decodedPictures(), kept);
        QCOMPARE(cache->keptBytes(), qint64(kept) * 4 * 1024 * 1024);
        QImage first;
        QCOMPARE(cache->getImage(ids.first(), first), kept == devices);
        QImage last;
        QVERIFY(cache->getImage(ids.last(), last));
    }

    // A wall of waiting tiles whose pictures each take nearly all of the decode budget: every tile shows its
    // picture after one decode, and keeps it out of sight and back, while other pictures are decoded, with no
    // decode more.
    void wallKeepsPicturesNearTheBudget()
    {
        const QColor colour(0x33, 0x99, 0x66);
        const int side = maxDownloadedPictureSide;
        service.screenshots().setServedBytes(budgetpictures::colouredPng(QSize(side, side), colour));
        service.screenshots().setHost(Host::Served);
        QVERIFY(checkDownloadedPicture(service.screenshots().servedBytes()).held > maxDecodeBytes * 9 / 10);
        const QString phoneId = QStringLiteral("VM000043");
        QCOMPARE(service.phones().addPhone(phoneId, QSize(360, 640), 10), phoneId);
        service.phones().setFault(phoneId, PhoneFarm::Fault::RefuseKey);
        takeTheClock();
        QVERIFY(cache->stop(outcomeMs));
        cache->start(300); // the client's pause: each picture is downloaded again after it

        PhonePanel wall;
        wall.resize(420, 470); // two rows of three tiles at zoom 0
        QVector<std::shared_ptr<Phone>> tiles;
        for (int i = 1; i <= 6; ++i) {
            const QString id = QStringLiteral("WB%1").arg(i);
            fixture->add(RegistryFixture::row(id, i, 5000 + i));
            added << id;
            tiles << wall.addPhone(id, i, id, QString(), 5000 + i, QRectF());
            tiles.last()->setOnOff(true);
        }
        wall.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wall));
        wall.relayout();
        const quint64 decodes = cache->decodes();
        for (const std::shared_ptr<Phone>& tile : qAsConst(tiles)) {
            tile->creatCloudPhone(service.phones().phone(phoneId).connectionString());
            tile->restartSw(); // 3 s later the tile waits for a screenshot
        }
        const auto shows = [&](const QImage& shot, const Phone& tile) {
            const QPointF centre = tile.pos() + QRectF(tile.pictureWidget()->area()).center();
            return near(shot.pixelColor(wall.mapFromScene(centre)), colour);
        };
        const auto showing = [&] {
            const QImage shot = wall.grab().toImage();
            return int(std::count_if(tiles.cbegin(), tiles.cend(), [&](const auto& tile) {
                return tile->isInVisibleArea() && shows(shot, *tile);
            }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(showing(), tiles.size(), 4 * outcomeMs);
        QCOMPARE(cache->decodes(), decodes + quint64(tiles.size()));

        wall.resize(420, 180); // the second row out of sight, for far longer than a tile in sight reads
        QTRY_COMPARE_WITH_TIMEOUT(wall.getViewItemsCount(), 3, outcomeMs);
        clockMs += 100 * PImagesCache::inSightMs;
        const QString other = addDevice(QStringLiteral("WB7")); // another picture decoded meanwhile
        QTRY_VERIFY_WITH_TIMEOUT(!picture(other).isNull(), 4 * outcomeMs);
        wall.resize(420, 470);
        QTRY_COMPARE_WITH_TIMEOUT(wall.getViewItemsCount(), tiles.size(), outcomeMs);
        const quint64 reads = cache->reads();
        QTRY_VERIFY_WITH_TIMEOUT(cache->reads() >= reads + 2 * quint64(tiles.size()), outcomeMs);
        QCOMPARE(showing(), tiles.size());
        QCOMPARE(cache->decodes(), decodes + quint64(tiles.size()) + 1);
        QCOMPARE(cache->decodesRunning(), 0);
        QCOMPARE(cache->decodedPictures(), tiles.size() + 1);
        for (const std::shared_ptr<Phone>& tile : qAsConst(tiles))
            QVERIFY(!tile->pictureWidget()->isHidden());
        for (const std::shared_ptr<Phone>& tile : qAsConst(tiles))
            wall.removePhone(tile->id());
    }

    void removedDuringItsDownload()
    {
        service.screenshots().setHost(Host::Slow);
        const QString id = addDevice(QStringLiteral("D1"));
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(shotPath(id)).size() == 1, outcomeMs);
        const quint64 before = cache->downloads();
        cache->remove(id);
        QTRY_VERIFY_WITH_TIMEOUT(cache->downloads() > before, outcomeMs);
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
        QGraphicsScene scene;
        QGraphicsView view(&scene);
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.resize(400, 400);
        const auto waitingTile = [&](const QString& id, const QPointF& at) {
            fixture->add(RegistryFixture::row(id, 1, int(qHash(id) % 100000)));
            added << id;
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
        QTRY_VERIFY_WITH_TIMEOUT(near(view.grab().toImage().pixelColor(inside), ServiceScreenshots::pictureColour()), outcomeMs);
        QTRY_VERIFY_WITH_TIMEOUT(cache->hasImage(QStringLiteral("T2")), outcomeMs);
        // The same screenshot, read again every 250 ms, is not scaled and drawn again.
        const quint64 painted = tile->paintedPictures();
        const quint64 reads = cache->reads();
        QTRY_VERIFY_WITH_TIMEOUT(cache->reads() >= reads + 4, outcomeMs);
        QCOMPARE(tile->paintedPictures(), painted);
        QCOMPARE(cache->decodedPictures(), 1);
        service.screenshots().setPictureSize(QSize(1080, 1080));
        QTRY_VERIFY_WITH_TIMEOUT(tile->paintedPictures() > painted, outcomeMs);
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
        QTRY_VERIFY_WITH_TIMEOUT(stalling(), outcomeMs);
        cache->stop();
        QVERIFY2(sinceStalled.elapsed() < PImagesCache::downloadLimitMs, qPrintable(QString::number(sinceStalled.elapsed())));
        QVERIFY(!cache->isRunning());
    }
};

ORV_GL_TEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
