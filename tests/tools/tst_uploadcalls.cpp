/*
 * Calls the upload-token, push-to-device and task-query requests, plus the file MD5 helper,
 * against an in-process HTTP service, and checks both what goes over the wire and what comes back.
 * A test usually sends through the shared HttpApiClient, then reads the service's request journal
 * and compares the outputs with an expected line of text. The service, its device ids and the
 * login token are set up once; the journal, routes and faults are reset around each test. The
 * captured log is not reset, because the closing test searches it for tokens that earlier tests
 * collected, so the order of the slots matters.
 */
#include "globals.h"
#include "httpapiclient.h"
#include "logcapture.h"
#include "servicedevices.h"
#include "serviceuploads.h"
#include "testservice.h"
#include "uploadcalls.h"
#include "uploadroutes.h"

#include <QTemporaryDir>
#include <QtTest>

using Fault = TestService::Fault;

namespace {

// These strings select journal entries, faults and substitute routes alike, so they must match the
// paths the client posts to; otherwise a lookup finds nothing and a fault has no effect.
const QString tokenPath = QStringLiteral("/api/upload/v2/GetUploadToken");
const QString pushPath = QStringLiteral("/api/upload/v2/UploadToMobile");
const QString taskPath = QStringLiteral("/api/upload/GetTaskInfo");
// Every character a form body has to encode, and some it must carry as UTF-8.
const QString awkwardName = QStringLiteral("a&b=c+d% 中文.apk");

// Lets one data table drive all three requests; pathOf() and callOnce() both need a case for an
// added value.
enum class Call { Token, Push, Query };

QString pathOf(Call call)
{
    switch (call) {
    case Call::Token:
        return tokenPath;
    case Call::Push:
        return pushPath;
    case Call::Query:
        return taskPath;
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler that
    // checks enum switches can point out a missing case.
    return QString();
}

// Keeps the order of the form and its repeated names, which a map would lose: the token request
// sends "token" twice and the push sends one "devicesID[]" per device.
QStringList keysOf(const ServiceRequest& request)
{
    QStringList keys;
    for (const auto& field : request.form)
        keys.append(field.first);
    return keys;
}

// What a call handed back, as one comparable line.
QString tokenSummary(bool ok, bool instant, const QString& token, double limit, const QString& message)
{
    // The marks are filled one after another, so a token containing "%4" would have the limit
    // written into it. The message goes in last and is not touched by a later arg.
    return QStringLiteral("ok=%1 instant=%2 token=%3 limit=%4 message=%5")
        .arg(int(ok)).arg(int(instant)).arg(token).arg(limit).arg(message);
}

// Gives id/device/status/result per task, joined by spaces. A default task becomes "//0/" and an
// empty list becomes an empty string, so the two can be told apart.
QString taskSummary(const QList<UploadTaskInfo>& tasks)
{
    QStringList items;
    for (const UploadTaskInfo& task : tasks)
        items.append(QStringLiteral("%1/%2/%3/%4").arg(task.taskId, task.padCode).arg(task.taskStatus).arg(task.taskResult));
    return items.join(QLatin1Char(' '));
}

} // namespace

// Needed to pass the enum through QTest columns and QFETCH; the macro specialises a template and
// has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Call)

class TestUploadCalls : public QObject {
    Q_OBJECT
    TestService service;
    QStringList devices;
    QStringList uploadTokens; // every one handed out, to look for in the log

    // The call with a leftover "get" in its message, as a caller might hand it over.
    bool callOnce(Call call, QString& message)
    {
        message = QStringLiteral("get");
        bool instant = false;
        QString token;
        double limit = 0;
        QStringList taskIds;
        QList<UploadTaskInfo> tasks;
        switch (call) {
        case Call::Token:
            return requestUploadToken(HttpApiClient::instance(), QStringLiteral("a.txt"), QByteArray(), instant, token,
                                      limit, message);
        // One device is enough to count attempts; mid(0, 1) also copes with an empty list, where
        // an index would not.
        case Call::Push:
            return requestUploadToMobile(HttpApiClient::instance(), QStringLiteral("a.txt"), devices.mid(0, 1), true,
                                         taskIds, message);
        case Call::Query:
            return queryUploadTasks(HttpApiClient::instance(), {QStringLiteral("UT1")}, tasks, message);
        }
        return false;
    }

    // Replaces the POST route until cleanup() installs the standard ones again. The status is 200
    // whatever the body, so a refusal can only show in the body's message. The body is captured by
    // value because the route outlives this call.
    void answer(const QString& path, const QByteArray& body)
    {
        service.setRoute("POST", path, [body](const ServiceRequest&) { return ServiceReply{200, body}; });
    }

private slots:
    void initTestCase()
    {
        // Installed before anything else, so that the setup's own messages are captured and
        // searched as well.
        qInstallMessageHandler(logcapture::handler);
        QVERIFY(service.start());
        // The origin can be set only after start(), when the service has its address, and must be
        // set before the first request.
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        service.devices().addRows(3);
        devices = service.devices().ids();
        // The tests name these two files in their requests but upload no bytes, so the service is
        // told beforehand that it holds them.
        service.uploads().markStored(QStringLiteral("a.txt"), QString());
        service.uploads().markStored(awkwardName, QString());
    }

    // With an empty journal, value(0) is the current test's first request and the sizes count its
    // requests alone. The log is left as it is for noTokenInTheLog().
    void init() { service.clearRequests(); }

    // Runs after each data row, also after a failed one, so a substituted reply or a fault set for
    // every attempt does not leak into the next row.
    void cleanup()
    {
        UploadRoutes::install(service);
        for (const QString& path : {tokenPath, pushPath, taskPath})
            service.setFault(path, Fault::None);
    }

    void tokenRequestCarriesTheLoginTokenTwice()
    {
        const QByteArray md5 = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        // Starts as true so that the expected false shows the call wrote it.
        bool instant = true;
        QString token;
        double limit = 0;
        QString message;
        QVERIFY(requestUploadToken(HttpApiClient::instance(), awkwardName, md5, instant, token, limit, message));
        // Collected before the remaining checks, so the token is still searched for in the log if
        // one of them fails.
        uploadTokens.append(token);
        // value(0) gives a default request if none was sent, so the comparisons below fail instead
        // of reading past the end of the list.
        const ServiceRequest sent = service.requests(tokenPath).value(0);
        QCOMPARE(keysOf(sent), QStringList({"token", "fileName", "md5", "token"}));
        QCOMPARE(sent.fields(QStringLiteral("token")), QStringList({loginToken(), loginToken()}));
        QCOMPARE(sent.field(QStringLiteral("fileName")), awkwardName);
        QCOMPARE(sent.field(QStringLiteral("md5")), QStringLiteral("00112233445566778899aabbccddeeff"));
        QVERIFY(!token.isEmpty());
        // The token differs from run to run, so it was only checked for being non-empty and is
        // left blank on both sides here.
        QCOMPARE(tokenSummary(true, instant, QString(), limit, message),
                 tokenSummary(true, false, QString(), 2048, QStringLiteral("获取成功")));
    }

    void pushRequest_data()
    {
        QTest::addColumn<bool>("autoInstall");
        QTest::addColumn<QString>("sentFlag");
        QTest::newRow("auto-install on") << true << QStringLiteral("1");
        // Off goes out as "2", not as "0" or a missing field.
        QTest::newRow("auto-install off") << false << QStringLiteral("2");
    }

    void pushRequest()
    {
        QFETCH(bool, autoInstall);
        QFETCH(QString, sentFlag);
        // The entry already in the list shows that new ids are appended: one earlier id plus three
        // from the reply make the four expected below.
        QStringList taskIds{QStringLiteral("earlier")};
        QString message;
        QVERIFY2(requestUploadToMobile(HttpApiClient::instance(), awkwardName, devices, autoInstall, taskIds, message),
                 qPrintable(message));
        const ServiceRequest sent = service.requests(pushPath).value(0);
        QCOMPARE(keysOf(sent), QStringList({"token", "autoInstall", "devicesID[]", "devicesID[]", "devicesID[]", "fileName"}));
        QCOMPARE(sent.field(QStringLiteral("autoInstall")), sentFlag);
        // The devices go out last to first, and the ids in the reply follow that order.
        QCOMPARE(sent.fields(QStringLiteral("devicesID[]")), QStringList({devices[2], devices[1], devices[0]}));
        QCOMPARE(sent.field(QStringLiteral("fileName")), awkwardName);
        QCOMPARE(taskIds.size(), 4);
        QCOMPARE(taskIds.first(), QStringLiteral("earlier"));
        QCOMPARE(message, taskIds[1]); // the first id of the reply
    }

    void taskQuery()
    {
        QStringList taskIds;
        QString message;
        // The push sends devices 2, 1, 0, so taskIds[0] belongs to devices[2] and taskIds[2] to
        // devices[0]. The query reverses its ids too, so the answer starts with taskIds[2] and
        // devices[0].
        QVERIFY(requestUploadToMobile(HttpApiClient::instance(), QStringLiteral("a.txt"), devices, false, taskIds, message));
        QList<UploadTaskInfo> tasks{UploadTaskInfo{}};
        QVERIFY2(queryUploadTasks(HttpApiClient::instance(), taskIds, tasks, message), qPrintable(message));
        const ServiceRequest sent = service.requests(taskPath).value(0);
        QCOMPARE(keysOf(sent), QStringList({"token", "taskID[]", "taskID[]", "taskID[]"}));
        QCOMPARE(sent.fields(QStringLiteral("taskID[]")), QStringList({taskIds[2], taskIds[1], taskIds[0]}));
        // The push went to the last device first, and the service answers in the order it was asked; the list is
        // replaced.
        QCOMPARE(taskSummary(tasks), QStringLiteral("%1/%2/6/ %3/%4/6/ %5/%6/6/")
                                         .arg(taskIds[2], devices[0], taskIds[1], devices[1], taskIds[0], devices[2]));
    }

    void replyDefaults_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("summary");
        QTest::newRow("token: no limit, no flag") << Call::Token << QByteArray(R"({"message":"","data":"up-1"})")
                                                  << tokenSummary(true, false, "up-1", 0, "");
        QTest::newRow("token: null data") << Call::Token << QByteArray(R"({"message":"成功","data":null})")
                                          << tokenSummary(true, false, "", 0, "成功");
        QTest::newRow("token: fractional limit")
            << Call::Token << QByteArray(R"({"message":"","data":"up-2","size_limit":0.5,"can_instant_upload":true})")
            << tokenSummary(true, true, "up-2", 0.5, "");
        // The reply's own message is dropped for a push: the caller gets the first task id there,
        // and with no ids an empty string.
        QTest::newRow("push: no ids") << Call::Push << QByteArray(R"({"message":"推送成功","data":[]})")
                                      << QStringLiteral("ok=1 ids= message=");
        QTest::newRow("push: data not a list") << Call::Push << QByteArray(R"({"message":"","data":"x"})")
                                               << QStringLiteral("ok=1 ids= message=");
        // Absent fields become an empty string or 0, hence "T1//0/".
        QTest::newRow("query: bare task") << Call::Query << QByteArray(R"({"message":"","data":[{"taskId":"T1"}]})")
                                          << QStringLiteral("ok=1 T1//0/");
        // A successful reply without a list empties the caller's list, which leaves only the space
        // after "ok=1"; the refused reply below leaves the default task in place.
        QTest::newRow("query: null data") << Call::Query << QByteArray(R"({"message":"","data":null})")
                                          << QStringLiteral("ok=1 ");
        QTest::newRow("query: refused, list kept") << Call::Query << QByteArray(R"({"message":"失败","data":null})")
                                                   << QStringLiteral("ok=0 //0/");
    }

    void replyDefaults()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, reply);
        QFETCH(QString, summary);
        answer(pathOf(call), reply);
        QString message;
        QString got;
        if (call == Call::Token) {
            bool instant = false;
            // The leftover token and the limit of 9 must be overwritten even when the reply has no
            // value for them; the rows expect an empty token and 0.
            QString token = QStringLiteral("left over");
            double limit = 9;
            const bool ok = requestUploadToken(HttpApiClient::instance(), QStringLiteral("a.txt"), QByteArray(), instant,
                                               token, limit, message);
            got = tokenSummary(ok, instant, token, limit, message);
        } else if (call == Call::Push) {
            QStringList ids;
            const bool ok = requestUploadToMobile(HttpApiClient::instance(), QStringLiteral("a.txt"), devices, true, ids, message);
            got = QStringLiteral("ok=%1 ids=%2 message=%3").arg(int(ok)).arg(ids.join(QLatin1Char(','))).arg(message);
        } else {
            QList<UploadTaskInfo> tasks{UploadTaskInfo{}};
            const bool ok = queryUploadTasks(HttpApiClient::instance(), {QStringLiteral("T1")}, tasks, message);
            got = QStringLiteral("ok=%1 ").arg(int(ok)) + taskSummary(tasks);
        }
        QCOMPARE(got, summary);
    }

    // A failure's message must never turn the next attempt into a GET (an empty message means POST).
    void attempts_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("failure"); // a reply, or empty for a dropped connection
        QTest::addColumn<int>("failures");       // -1: every attempt
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("ok");
        // The text "get" is chosen because the message argument also selects the request method:
        // if a retry reused it unchanged, it would go out as a GET.
        const QByteArray says_get = R"({"message":"get","data":null})";
        const struct {
            Call call;
            const char* name;
            int attempts;
        } calls[] = {{Call::Token, "token", 3}, {Call::Push, "push", 3}, {Call::Query, "query", 1}};
        for (const auto& c : calls) {
            QTest::addRow("%s: transfer errors", c.name) << c.call << QByteArray() << -1 << c.attempts << false;
            QTest::addRow("%s: the service says get", c.name) << c.call << says_get << -1 << c.attempts << false;
            // With three attempts, two failures are followed by a success: three requests, ok. The
            // query has a single attempt, so qMin(3, 1) gives one request and the call fails.
            QTest::addRow("%s: two failures first", c.name) << c.call << says_get << 2 << qMin(3, c.attempts)
                                                            << (c.attempts == 3);
        }
    }

    void attempts()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, failure);
        QFETCH(int, failures);
        QFETCH(int, requests);
        QFETCH(bool, ok);
        const QString path = pathOf(call);
        if (failure.isEmpty()) {
            service.setFault(path, Fault::Drop, failures);
        } else {
            // The counter is shared because the route keeps its own copy of the lambda, whose
            // captures are const. Starting at 2 it fails at 2 and 1 and succeeds at 0; -1 is not
            // counted down, so every attempt fails.
            auto left = std::make_shared<int>(failures);
            const QByteArray success = call == Call::Token ? R"({"message":"","data":"up"})" : R"({"message":"","data":[]})";
            service.setRoute("POST", path, [left, failure, success](const ServiceRequest&) {
                const bool fails = *left != 0;
                if (*left > 0)
                    --*left;
                return ServiceReply{200, fails ? failure : success};
            });
        }
        QString message;
        QCOMPARE(callOnce(call, message), ok);
        const QList<ServiceRequest> sent = service.requests(path);
        QCOMPARE(sent.size(), requests);
        QCOMPARE(service.requests().size(), requests); // no GET went elsewhere
        for (const ServiceRequest& request : sent) {
            QCOMPARE(request.method, QByteArray("POST"));
            QVERIFY(request.tokenValid);
        }
        // After dropped connections the message is the client's network error text; after a
        // refusal it is the service's own word.
        if (!ok)
            QVERIFY2(failure.isEmpty() ? message.contains(QStringLiteral("网络请求失败")) : message == QStringLiteral("get"),
                     qPrintable(message));
    }

    void md5OfFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("md5");
        QTest::newRow("empty") << QByteArray() << QByteArray("d41d8cd98f00b204e9800998ecf8427e");
        QTest::newRow("known text") << QByteArray("The quick brown fox jumps over the lazy dog")
                                    << QByteArray("9e107d9d372bb6826bd81d3542a419d6");
        // Past several read pieces, with a piece cut short at the end.
        QByteArray pattern(3 * 1024 * 1024 + 7, Qt::Uninitialized);
        // i * 131 alone repeats every 256 bytes, which would make whole read pieces identical and
        // hide one read twice or skipped for another. The slowly growing second term breaks that
        // repetition.
        for (int i = 0; i < pattern.size(); ++i)
            pattern[i] = char(i * 131 + i / 4099);
        QTest::newRow("three pieces and a bit")
            << pattern << QCryptographicHash::hash(pattern, QCryptographicHash::Md5).toHex();
    }

    void md5OfFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, md5);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("文件.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        // Closing flushes the buffered bytes, so fileMd5() reads the whole content through its own
        // handle.
        file.close();
        QByteArray digest;
        QVERIFY(fileMd5(file.fileName(), digest));
        // The digest is 16 raw bytes, not hex text, so it is converted for the comparison.
        QCOMPARE(digest.toHex(), md5);
        QCOMPARE(digest.size(), 16);
    }

    void md5Failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("log");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/x.bin") << QStringLiteral("Failed to open file.");
        // Opens, but reading its first page fails.
        QTest::newRow("unreadable") << QStringLiteral("/proc/self/mem") << QStringLiteral("Failed to add data to hash.");
    }

    void md5Failures()
    {
        QFETCH(QString, path);
        QFETCH(QString, log);
        // Compared as a difference, since the log still holds the messages of earlier tests.
        const int logged = logcapture::count(log);
        // A failed call must leave the caller's digest as it was, even when the file opened and
        // only the read failed.
        QByteArray digest("unchanged");
        QVERIFY(!fileMd5(path, digest));
        QCOMPARE(digest, QByteArray("unchanged"));
        QCOMPARE(logcapture::count(log), logged + 1);
    }

    // Runs last: what every call before it logged.
    void noTokenInTheLog()
    {
        // QTest runs slots in the order they are declared, so a test added below this one would
        // escape the search.
        QString message;
        service.setFault(pushPath, Fault::Drop);
        callOnce(Call::Push, message); // failed pushes are logged
        // Also proves that the capture works; without it, the zero counts below could come from an
        // empty log.
        QVERIFY(logcapture::count(QStringLiteral("UploadToMobile error: ")) >= 3);
        // Filled by tokenRequestCarriesTheLoginTokenTwice(), so this test has to run in the same
        // process after that one and does not pass when selected alone.
        QVERIFY(!uploadTokens.isEmpty());
        for (const QString& secret : QStringList{loginToken()} + uploadTokens)
            QCOMPARE(logcapture::count(secret), 0);
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestUploadCalls)
#include "tst_uploadcalls.moc"
