/*
 * Checks the calls that operate cloud phones and fetch screenshot addresses by running them
 * against a test service inside the same process and then reading the requests that service
 * recorded. One service, one HttpApiClient and one settable clock are shared by every test:
 * initTestCase connects them, init empties the request record and the screenshot settings, and
 * cleanup takes back routes and faults. Screenshot addresses the client has cached outlive a test,
 * so the tests that depend on the cache use device ids of their own. The data tables name a call
 * by an enum value, and the test function turns it into the real call.
 */
#include "assetroutes.h"
#include "globals.h"
#include "httpapiclient.h"
#include "phoneservicecalls.h"
#include "serviceapps.h"
#include "servicedevices.h"
#include "servicescreenshots.h"
#include "testservice.h"

#include <QtTest>

#include <memory>

using Fault = TestService::Fault;

namespace {

const QString appOpsPath = QStringLiteral("/api/assets/AppOps");
const QString screenshotPath = QStringLiteral("/api/assets/GetScreenshotUrl");

// Owns the records a screenshot call hands out.
struct Records {
    QList<ScreenshotUrlInfo*> list;
    // Records are passed by reference: a copy would hold the same pointers and delete them a
    // second time.
    ~Records() { qDeleteAll(list); }
    QStringList devices() const
    {
        QStringList ids;
        for (const ScreenshotUrlInfo* info : list)
            ids << info->Device;
        return ids;
    }
};

// The functions under test differ in their parameters, so a table row holds one of these values
// and the test picks the call from it.
enum class Call { AppOps, DeviceNew, DeviceReset, DeviceRestart, ScreenshotUrl };

} // namespace

// Lets a Call be stored in a QVariant, which the test tables need for their columns. It has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Call)

class TestPhoneServiceCalls : public QObject {
    Q_OBJECT
    TestService service;
    // The time the client takes as now when it judges a cached address, in milliseconds. It is
    // only moved forward, by addressCache, and is not set back between rows.
    qint64 clockMs = 1700000000000;

    // On return `out` holds the records of this call alone, so the same Records can serve several
    // calls in a row.
    bool screenshots(const QStringList& ids, int quality, bool isDown, bool useCache, Records& out, QString& message)
    {
        return apiGetScreenshotUrl(HttpApiClient::instance(), ids, quality, isDown, message, out.list, useCache);
    }

    // Counts since the last clearRequests, which init calls before each test and row.
    int screenshotRequests() const { return service.requests(screenshotPath).size(); }

    // Fields of one kind in the order they were sent.
    QStringList sentValues(const QString& path, const QString& key) const
    {
        // Looks at the first request only. With none sent, value(0) gives an empty request, so the
        // comparison in the caller fails instead of reading past the list.
        return service.requests(path).value(0).fields(key);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        // The client asks this function for the time, so adding to clockMs lets an address expire
        // without waiting.
        HttpApiClient::instance()->setScreenshotClock([this] { return clockMs; });
        // Twelve rows, because the order of ids sorted as text differs from their numeric order
        // only once there is an index 10.
        service.devices().addRows(12);
    }

    // Also runs before each row of a table, so every row counts its requests from zero. An expire
    // time of 0 means the service gives none.
    void init()
    {
        service.clearRequests();
        service.screenshots().setRefusal(QString());
        service.screenshots().setExpireTime(0);
    }

    // Qt Test runs this after a failed test too, so a canned route or an unused fault does not
    // reach the next one.
    void cleanup()
    {
        AssetRoutes::install(service); // the rule table answers AppOps itself
        // Each path a test sets a fault on has to be in this list; a test that breaks another path
        // must add it here.
        for (const QString& path : {appOpsPath, screenshotPath, QStringLiteral("/api/davezaziv/DeviceRestart"),
                                    QStringLiteral("/api/davezaziv/DeviceRest"), QStringLiteral("/api/davezaziv/DeviceNew")})
            service.setFault(path, Fault::None);
    }

    // Only the "data" field decides success: the same words in "message" still count as a failure.
    // The text handed to the caller is whichever of the two fields is filled; no row fills both.
    void appOpsRule_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        const QByteArray none;
        QTest::newRow("data says done") << QByteArray(R"({"message":"","data":"操作成功"})") << Fault::None << true
                                        << QStringLiteral("操作成功");
        QTest::newRow("done only in message") << QByteArray(R"({"message":"操作成功","data":""})") << Fault::None
                                              << false << QStringLiteral("操作成功");
        QTest::newRow("data refuses") << QByteArray(R"({"message":"","data":"参数错误"})") << Fault::None << false
                                      << QStringLiteral("参数错误");
        QTest::newRow("message refuses") << QByteArray(R"({"message":"设备不存在","data":null})") << Fault::None
                                         << false << QStringLiteral("设备不存在");
        QTest::newRow("connection dropped") << none << Fault::Drop << false << QStringLiteral("网络请求失败");
        QTest::newRow("not JSON") << none << Fault::BrokenJson << false << QStringLiteral("解析 JSON 失败");
    }

    void appOpsRule()
    {
        QFETCH(QByteArray, reply);
        QFETCH(Fault, fault);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        // The reply is captured by value, since the route stays installed until cleanup, after
        // this function's locals are gone.
        service.setRoute("POST", appOpsPath, [reply](const ServiceRequest&) { return ServiceReply{200, reply}; });
        service.setFault(appOpsPath, fault);
        QString text = QStringLiteral("get"); // a caller's leftover text
        QCOMPARE(apiAppOps(HttpApiClient::instance(), {QStringLiteral("D1")}, QStringLiteral("1"),
                           QStringLiteral("com.a"), text),
                 ok);
        // Only the beginning is compared, so a failure text may go on with details. The leftover
        // "get" must be gone, or no row would match.
        QVERIFY2(text.startsWith(message), qPrintable(text));
        // An app operation is not repeated, not even after a dropped connection.
        QCOMPARE(service.requests(appOpsPath).size(), 1);
        QCOMPARE(service.requests(appOpsPath).first().method, QByteArray("POST"));
    }

    // Type "3" removes the package. One request names both devices, and the service's own app
    // lists show the effect: one app fewer on D1 and D2.
    void uninstallReachesEveryDevice()
    {
        QString message;
        const QStringList ids{QStringLiteral("D1"), QStringLiteral("D2")};
        const QString package = QStringLiteral("com.tencent.mm");
        QVERIFY2(apiAppOps(HttpApiClient::instance(), ids, QStringLiteral("3"), package, message), qPrintable(message));
        QCOMPARE(message, QStringLiteral("操作成功"));
        const ServiceRequest sent = service.requests(appOpsPath).value(0);
        QCOMPARE(sent.fields(QStringLiteral("device[]")), ids);
        QCOMPARE(sent.field(QStringLiteral("pkg_name")), package);
        QCOMPARE(sent.field(QStringLiteral("type")), QStringLiteral("3"));
        for (const QString& id : ids) {
            QCOMPARE(service.apps().apps(id).size(), ServiceApps::defaultApps().size() - 1);
            QVERIFY(!service.apps().listText(id).contains(package));
        }
        // A device that was not named keeps the app, so the removal did not simply hit every
        // device.
        QVERIFY(service.apps().listText(QStringLiteral("D3")).contains(package));
    }

    // The calls do not agree on the name of their id field, so each row gives the key along with
    // the path.
    void twelveIdsOneRequest_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("app operation") << Call::AppOps << appOpsPath << "device[]";
        QTest::newRow("new device") << Call::DeviceNew << "/api/davezaziv/DeviceNew" << "devicesID[]";
        QTest::newRow("factory reset") << Call::DeviceReset << "/api/davezaziv/DeviceRest" << "devicesID[]";
        QTest::newRow("reboot") << Call::DeviceRestart << "/api/davezaziv/DeviceRestart" << "devicesID[]";
        QTest::newRow("screenshot addresses") << Call::ScreenshotUrl << screenshotPath << "device_id[]";
    }

    // The ids go in the order of their keys as strings; each call is one request, even on a refusal.
    void twelveIdsOneRequest()
    {
        QFETCH(Call, call);
        QFETCH(QString, path);
        QFETCH(QString, key);
        const QStringList ids = service.devices().ids();
        QCOMPARE(ids.size(), 12);
        QString message = QStringLiteral("get");
        HttpApiClient* client = HttpApiClient::instance();
        Records records;
        bool ok = false;
        switch (call) {
        case Call::AppOps: ok = apiAppOps(client, ids, QStringLiteral("2"), QStringLiteral("com.a"), message); break;
        case Call::DeviceNew: ok = apiDeviceNew(client, ids, message); break;
        case Call::DeviceReset: ok = apiDeviceReset(client, ids, message); break;
        case Call::DeviceRestart: ok = apiDeviceRestart(client, ids, message); break;
        // Without the cache, so that all twelve ids have to be in the request.
        case Call::ScreenshotUrl: ok = apiGetScreenshotUrl(client, ids, 100, true, message, records.list, false); break;
        }
        QVERIFY2(ok, qPrintable(message));
        QStringList expected;
        // Compared as text, 10 and 11 come after 1 and before 2, which gives 0, 1, 10, 11, 2 and
        // so on to 9.
        for (int index : {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9})
            expected << ids.at(index);
        QCOMPARE(service.requests(path).size(), 1);
        const ServiceRequest sent = service.requests(path).first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QVERIFY(sent.tokenValid);
        QCOMPARE(sent.fields(key), expected);
        // The token goes ahead of the sorted fields, although "device" would sort before it.
        QCOMPARE(sent.form.first().first, QStringLiteral("token"));
        QCOMPARE(sent.form.at(1).first, key); // id keys sort before the other fields
    }

    // A reboot is asked again while it fails, three attempts in all; a factory reset or a new model only once.
    void deviceCommandAttempts_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("failures"); // replies that fail before the service answers; -1: it refuses
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("requests");
        const QString restart = QStringLiteral("/api/davezaziv/DeviceRestart");
        QTest::newRow("reboot refused every time") << Call::DeviceRestart << restart << -1 << false << 3;
        // Two failed replies and the successful third make 3 requests. With three failures, in the
        // next row, the attempts are used up before the service would answer.
        QTest::newRow("reboot failing twice, then done") << Call::DeviceRestart << restart << 2 << true << 3;
        QTest::newRow("reboot failing three times") << Call::DeviceRestart << restart << 3 << false << 3;
        QTest::newRow("reboot done at once") << Call::DeviceRestart << restart << 0 << true << 1;
        QTest::newRow("factory reset refused") << Call::DeviceReset << "/api/davezaziv/DeviceRest" << -1 << false << 1;
        QTest::newRow("factory reset failing once") << Call::DeviceReset << "/api/davezaziv/DeviceRest" << 1 << false << 1;
        QTest::newRow("new device failing once") << Call::DeviceNew << "/api/davezaziv/DeviceNew" << 1 << false << 1;
    }

    void deviceCommandAttempts()
    {
        QFETCH(Call, call);
        QFETCH(QString, path);
        QFETCH(int, failures);
        QFETCH(bool, ok);
        QFETCH(int, requests);
        // An id the service does not know brings a genuine refusal on each attempt; the other rows
        // use a known device and fail through the fault instead.
        const QStringList ids{failures < 0 ? QStringLiteral("nobody") : service.devices().ids().first()};
        // The fault covers this many replies, after which the service answers normally.
        if (failures > 0)
            service.setFault(path, Fault::Fail500, failures);
        QString message;
        HttpApiClient* client = HttpApiClient::instance();
        // Any value other than DeviceRestart and DeviceReset ends up as apiDeviceNew, so a row
        // with another call needs a branch here.
        const bool done = call == Call::DeviceRestart ? apiDeviceRestart(client, ids, message)
                        : call == Call::DeviceReset   ? apiDeviceReset(client, ids, message)
                                                      : apiDeviceNew(client, ids, message);
        QCOMPARE(done, ok);
        QCOMPARE(service.requests(path).size(), requests);
        // The refusal text arrives exactly once, also after three refused attempts.
        if (failures < 0)
            QCOMPARE(message, QStringLiteral("设备不存在"));
    }

    // A cached address is served only for the same quality and the same kind, with the cache
    // allowed and before it expires. Expiry is ExpireTime if the service gave one, else 8 minutes
    // (480000 ms) after the fetch. The limit itself counts as expired: 479999 ms is served, 480000
    // is fetched again.
    void addressCache_data()
    {
        QTest::addColumn<int>("firstQuality");
        QTest::addColumn<qint64>("expireIn"); // 0: the service gives no ExpireTime
        QTest::addColumn<qint64>("advanceMs");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("isDown");
        QTest::addColumn<bool>("useCache");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("same quality served") << 50 << qint64(0) << qint64(1000) << 50 << false << true << false;
        QTest::newRow("other quality refetched") << 50 << qint64(0) << qint64(0) << 100 << false << true << true;
        QTest::newRow("other kind refetched") << 50 << qint64(0) << qint64(0) << 50 << true << true << true;
        QTest::newRow("without cache refetched") << 50 << qint64(0) << qint64(0) << 50 << false << false << true;
        QTest::newRow("no ExpireTime, 8 minutes served") << 50 << qint64(0) << qint64(479999) << 50 << false << true << false;
        QTest::newRow("no ExpireTime, after 8 minutes") << 50 << qint64(0) << qint64(480000) << 50 << false << true << true;
        QTest::newRow("ExpireTime ahead") << 50 << qint64(60000) << qint64(59999) << 50 << false << true << false;
        QTest::newRow("ExpireTime passed") << 50 << qint64(60000) << qint64(60000) << 50 << false << true << true;
    }

    void addressCache()
    {
        QFETCH(int, firstQuality);
        QFETCH(qint64, expireIn);
        QFETCH(qint64, advanceMs);
        QFETCH(int, quality);
        QFETCH(bool, isDown);
        QFETCH(bool, useCache);
        QFETCH(bool, fetched);
        // The row's name serves as device id, so no address cached by an earlier row can answer
        // the first call.
        const QStringList id{QString::fromLatin1(QTest::currentDataTag())};
        // ExpireTime is a point in time on the test's clock, not a duration: 60000 in the table
        // becomes clockMs + 60000.
        service.screenshots().setExpireTime(expireIn ? clockMs + expireIn : 0);
        Records first;
        QString message;
        QVERIFY(screenshots(id, firstQuality, false, true, first, message));
        QCOMPARE(first.devices(), id);
        clockMs += advanceMs;
        Records second;
        QVERIFY(screenshots(id, quality, isDown, useCache, second, message));
        QCOMPARE(second.devices(), id);
        // The address is the same even when fetched again, so only the request count below tells a
        // cached answer from a new one.
        QCOMPARE(second.list.first()->Url, first.list.first()->Url);
        QCOMPARE(screenshotRequests(), fetched ? 2 : 1);
    }

    // C1 and C2 are cached by the first call; the second asks for all three and may send only C3.
    void onlyTheUncachedFetched()
    {
        const QStringList ids{QStringLiteral("C1"), QStringLiteral("C2"), QStringLiteral("C3")};
        Records records;
        QString message;
        QVERIFY(screenshots(ids.mid(0, 2), 50, false, true, records, message));
        service.clearRequests();
        QVERIFY(screenshots(ids, 50, false, true, records, message));
        // Three ids, not five: the second call replaced the two records left in the list by the
        // first.
        QCOMPARE(records.devices(), ids); // the cached ones first
        QCOMPARE(screenshotRequests(), 1);
        QCOMPARE(sentValues(screenshotPath, QStringLiteral("device_id[]")), QStringList{ids.last()});
        const ScreenshotUrlInfo* third = records.list.last();
        QCOMPARE(third->TaskStatus, 1);
        QVERIFY(third->Url.startsWith(service.tlsBaseUrl() + QStringLiteral("/shots/C3.png")));
    }

    void failuresReturnFalse_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("service refuses") << QStringLiteral("截图任务过多，请稍后再试") << Fault::None
                                         << QStringLiteral("截图任务过多，请稍后再试");
        QTest::newRow("connection dropped") << QString() << Fault::Drop << QStringLiteral("网络请求失败");
        QTest::newRow("no object") << QString() << Fault::NotObject << QStringLiteral("服务器回复格式错误");
    }

    void failuresReturnFalse()
    {
        QFETCH(QString, refusal);
        QFETCH(Fault, fault);
        QFETCH(QString, message);
        service.screenshots().setRefusal(refusal);
        service.setFault(screenshotPath, fault);
        Records records;
        records.list.append(new ScreenshotUrlInfo); // a leftover the call frees
        QString text;
        // An id of its own for each row, and no cache, so the call has to reach the failing
        // service.
        const QStringList id{QString::fromLatin1(QTest::currentDataTag())};
        QVERIFY(!screenshots(id, 100, true, false, records, text));
        QVERIFY2(text.startsWith(message), qPrintable(text));
        // The list must be emptied as well as freed: a pointer left in it would be deleted again
        // by Records.
        QVERIFY(records.list.isEmpty());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestPhoneServiceCalls)
#include "tst_phoneservicecalls.moc"
