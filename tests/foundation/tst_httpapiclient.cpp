/*
 * Runs the HTTP client, the text and picture downloads, the curl transfer and the form post
 * against a TestService owned by the test object, and checks both what the caller gets and what
 * the service recorded. initTestCase starts the service, points the client at it and sets the echo
 * and reply routes. init then clears the recorded requests and puts the valid token back before a
 * test, so a test counts its own requests from zero. Routes, faults and delays stay on the shared
 * service, so a test that changes a shared path has to use the change up or take it back.
 */
#include "blankpicture.h"
#include "curltransfer.h"
#include "formbody.h"
#include "globals.h"
#include "httpapiclient.h"
#include "logcapture.h"
#include "postform.h"
#include "testservice.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <thread>
#include <vector>

using Fault = TestService::Fault;
using Fields = QMap<QString, QString>;

namespace {

const QString echoPath = QStringLiteral("/api/test/echo");
const QString replyPath = QStringLiteral("/api/test/reply");


} // namespace

class TestHttpApiClient : public QObject {
    Q_OBJECT
    TestService service;
    // Read by the replyPath handler when a request comes in, so a test sets it before its call and
    // needs no route of its own.
    QByteArray nextReplyBody;

    // message goes in as well as out: the text "get" in it on entry makes the request a GET, and
    // on return it holds the reply's message or the error text. The parsed document is dropped
    // here, so tests that go through this judge by the result and the message alone.
    bool call(const QString& path, const QMap<QString, QString>& fields, QString& message, int timeoutMs = 3000)
    {
        QJsonDocument doc;
        return HttpApiClient::instance()->request(path, fields, doc, message, timeoutMs);
    }

    // An 8x6 picture at /img/a.png.
    void serveGreenPicture()
    {
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(Qt::green);
        QByteArray png;
        // The buffer need not be opened first: Qt's image writer opens a closed device for
        // writing.
        QBuffer buffer(&png);
        image.save(&buffer, "PNG");
        // The picture is captured by value because the handler stays on the service after this
        // function has returned.
        service.setRoute("GET", QStringLiteral("/img/a.png"), [png](const ServiceRequest&) {
            return ServiceReply{200, png, "image/png"};
        });
    }

private slots:
    // A failed QVERIFY returns from the function, so the client is not pointed at a service that
    // did not start.
    void initTestCase()
    {
        QVERIFY(service.start());
        // Set before the first transfer, so that the https requests of the tests below run with
        // the service's own CA file in the environment.
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        service.setRoute("POST", echoPath, [](const ServiceRequest&) {
            return ServiceReply::json(QStringLiteral("成功"), QJsonObject{});
        });
        service.setOpenRoute(echoPath); // GETs carry no token
        // The empty message matters to the GET test: it shows that the reply's text replaced the
        // "get" the caller passed in.
        service.setRoute("GET", echoPath, [](const ServiceRequest&) {
            return ServiceReply::json(QString(), QJsonObject{});
        });
        service.setRoute("POST", replyPath, [this](const ServiceRequest&) {
            return ServiceReply{200, nextReplyBody};
        });
    }

    // Qt Test calls this before each data row too, so a token set by bodyLayout, the empty one
    // included, does not reach the next row.
    void init()
    {
        service.clearRequests();
        setLoginToken(service.validToken());
    }

    void bodyLayout_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QByteArray>("body");
        // The map sorts its keys, so x and b given in this order go out as b, x, while the token
        // is put before them whatever its name would sort to.
        QTest::newRow("token first, keys in order")
            << "T" << Fields{{"x", "1"}, {"b", "2"}} << QByteArray("token=T&b=2&x=1");
        // The index keeps the map's keys apart and in order and is dropped on the way out:
        // devicesID[0] and devicesID[1] both become devicesID[].
        QTest::newRow("array keys keep literal brackets")
            << "T" << Fields{{"devicesID[0]", "a"}, {"devicesID[1]", "b"}, {"x", "1"}}
            << QByteArray("token=T&devicesID[]=a&devicesID[]=b&x=1");
        // A space becomes %20 and a plus sign %2B, so the two cannot be confused by a form decoder
        // that reads + as a space. Chinese goes out as its UTF-8 bytes, 中 being E4 B8 AD.
        QTest::newRow("separators and Chinese are encoded")
            << "T" << Fields{{"q", "&=+% 中文"}} << QByteArray("token=T&q=%26%3D%2B%25%20%E4%B8%AD%E6%96%87");
        // Keys are encoded as values are. Left as it is, a=1&b would reach the server as a field a
        // with the value 1 and a second field b.
        QTest::newRow("a key cannot smuggle a field")
            << "T" << Fields{{"a=1&b", "2"}} << QByteArray("token=T&a%3D1%26b=2");
        QTest::newRow("before sign-in the token is empty") << "" << Fields{{"x", "1"}}
                                                           << QByteArray("token=&x=1");
    }

    // Sends nothing: buildQuery takes the token from what setLoginToken stored, which is why the
    // row's token is set first.
    void bodyLayout()
    {
        QFETCH(QString, token);
        QFETCH(Fields, fields);
        QFETCH(QByteArray, body);
        setLoginToken(token);
        QCOMPARE(HttpApiClient::buildQuery(fields), body);
    }

    // The round trip of what bodyLayout checks as bytes: the client encodes the fields, the
    // service decodes them, and the two must meet.
    void fieldsArriveIntact()
    {
        QString message;
        const QMap<QString, QString> fields{{"name", "a&b=c+d% 中文"}, {"devicesID[0]", "x"}, {"devicesID[1]", "y"}};
        QVERIFY(call(echoPath, fields, message));
        const QList<ServiceRequest> seen = service.requests(echoPath);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].method, QByteArray("POST"));
        QVERIFY(seen[0].tokenValid);
        // A list of pairs, not a map, since devicesID[] comes twice and the order counts. The keys
        // sort with devicesID before name, although name is given first.
        const QList<QPair<QString, QString>> expected{
            {"token", service.validToken()}, {"devicesID[]", "x"}, {"devicesID[]", "y"}, {"name", "a&b=c+d% 中文"}};
        QCOMPARE(seen[0].form, expected);
    }

    void getCarriesNoTokenAndLeavesNoSelector()
    {
        QString message = QStringLiteral("get");
        QVERIFY(call(echoPath, {{"x", "1"}}, message));
        QCOMPARE(message, QString());
        // value(0) gives a default request when none was recorded, so the checks below fail in the
        // ordinary way instead of reading past the end of the list.
        const ServiceRequest seen = service.requests(echoPath).value(0);
        QCOMPARE(seen.method, QByteArray("GET"));
        // The field x is passed to the call, yet a GET sends it neither in the body nor in the
        // address.
        QVERIFY(seen.body.isEmpty());
        QVERIFY(seen.query.isEmpty());
    }

    // The message alone decides: absent, empty or containing 成功 it means success, any other text
    // in these rows is a refusal. Whether data is there plays no part, as the rows without it show
    // for both outcomes.
    void successRule_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty message") << QByteArray(R"({"message":"","data":1})") << true << "";
        QTest::newRow("message with 成功") << QByteArray(R"({"message":"获取成功","data":1})") << true << "获取成功";
        QTest::newRow("no message") << QByteArray(R"({"data":1})") << true << "";
        QTest::newRow("refusal") << QByteArray(R"({"message":"设备不存在","data":null})") << false << "设备不存在";
        QTest::newRow("refusal without data") << QByteArray(R"({"message":"余额不足"})") << false << "余额不足";
        QTest::newRow("success without data") << QByteArray(R"({"message":"修改成功"})") << true << "修改成功";
        QTest::newRow("empty message without data") << QByteArray(R"({"message":""})") << true << "";
    }

    // The message is compared for refusals as well as successes, since the caller gets the
    // server's own words either way.
    void successRule()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QString, message);
        nextReplyBody = reply;
        QString result;
        QCOMPARE(call(replyPath, {}, result), ok);
        QCOMPARE(result, message);
    }

    // messagePart is only a piece of the expected text, so the rest of the message may carry
    // details. A dropped connection and a time-out share one text.
    void badRepliesFail_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("500 with a refusal") << Fault::Fail500 << "服务器内部错误";
        QTest::newRow("not JSON") << Fault::BrokenJson << "解析 JSON 失败";
        QTest::newRow("JSON but not an object") << Fault::NotObject << "格式错误";
        QTest::newRow("empty body") << Fault::EmptyBody << "没有返回内容";
        QTest::newRow("several MB") << Fault::Huge << "过大";
        QTest::newRow("dropped connection") << Fault::Drop << "网络请求失败";
        QTest::newRow("time-out") << Fault::Stall << "网络请求失败";
    }

    void badRepliesFail()
    {
        QFETCH(Fault, fault);
        QFETCH(QString, messagePart);
        // The fault is set for one request, so a client that quietly tried again would get the
        // good echo reply and fail the check below.
        service.setFault(echoPath, fault, 1);
        QString message;
        // Only the stalled reply is meant to run out of time; a loaded machine may take long for the rest.
        QVERIFY(!call(echoPath, {}, message, fault == Fault::Stall ? 1000 : 20000));
        QVERIFY2(message.contains(messagePart), qPrintable(message));
        // Keeps the reply out of the message: a body of several MB quoted in it would go far past
        // this bound.
        QVERIFY(message.size() < 1000);
    }

    // The same leftover "get" that turns request() into a GET must have no effect here, because
    // getAppList uses result for its answer only. On success that answer is the text of a JSON
    // array.
    void appListIsAlwaysAPost()
    {
        QString result = QStringLiteral("get"); // a caller's leftover text
        QVERIFY(HttpApiClient::instance()->getAppList(QStringLiteral("VM01"), QStringLiteral("1"), result));
        QVERIFY(result.startsWith(QLatin1Char('[')));
        const ServiceRequest seen = service.requests(QStringLiteral("/api/assets/GetAppList")).value(0);
        QCOMPARE(seen.method, QByteArray("POST"));
        QVERIFY(seen.tokenValid);
        QCOMPARE(seen.field(QStringLiteral("device")), QStringLiteral("VM01"));
    }

    // With an empty device name the call fails, and result carries the refusal's text in place of
    // the list.
    void appListRefusal()
    {
        QString result;
        QVERIFY(!HttpApiClient::instance()->getAppList(QString(), QStringLiteral("1"), result));
        QCOMPARE(result, QStringLiteral("设备不存在"));
    }

    // Four threads call at once, and the delay of 150 ms holds each request open long enough for
    // the others to overlap it if nothing held them back. The service's highest count of requests
    // under way at one time must then still be 1.
    void transfersRunOneAtATime()
    {
        service.setDelay(echoPath, 150);
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i)
            callers.emplace_back([this] {
                QString message;
                call(echoPath, {}, message);
            });
        // All threads are joined before the first check, because a failed check returns from the
        // test and destroying a thread that is still joinable ends the program.
        for (std::thread& caller : callers)
            caller.join();
        // Taken back before the checks, so that a failure does not leave the delay on the path the
        // other tests share.
        service.setDelay(echoPath, 0);
        QCOMPARE(service.requests(echoPath).size(), 4);
        QCOMPARE(service.maxInFlight(echoPath), 1);
    }

    void tokenNeverLogged()
    {
        // A token of base64 form: its percent-encoded form differs from it.
        const QString token = QStringLiteral("tk+Ab/Cd==");
        // The characters + / = are escaped, which gives tk%2BAb%2FCd%3D%3D. Masking only the raw
        // token would let this form through.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(token));
        const QString previousToken = service.validToken();
        // The service has to know the new token as well, so that the request counts as signed in
        // and reaches the handler that echoes it.
        service.setValidToken(token);
        setLoginToken(token);
        const QString path = QStringLiteral("/api/assets/GetScreenshotUrl");
        // The refusal repeats the decoded token, which brings the raw form into the reply while
        // the request's body holds the encoded one.
        service.setRoute("POST", path, [](const ServiceRequest& r) {
            return ServiceReply::json(QStringLiteral("失败 ") + r.field(QStringLiteral("token")), QJsonValue());
        });
        logcapture::clear();
        // The handler is in place only around the two calls and is put back before the checks, so
        // a failing check reports through the normal output.
        const QtMessageHandler previous = qInstallMessageHandler(logcapture::handler);
        QString message;
        call(path, {{"devicesID[0]", "VM1"}}, message); // logs the encoded body and the raw echo
        httpGetText(service.baseUrl() + QStringLiteral("/nowhere?token=") + encoded, 1000);
        qInstallMessageHandler(previous);
        service.setValidToken(previousToken);
        QVERIFY(logcapture::count(maskSecret(token)) >= 2); // both forms were there to be masked
        for (const QString& line : logcapture::lines()) {
            QVERIFY2(!line.contains(token), qPrintable(line));
            QVERIFY2(!line.contains(encoded), qPrintable(line));
        }
    }

    void textRetriedOnceOverTheSameHttpsAddress()
    {
        // The dropped connection leaves no recorded request, so the one request seen below is the
        // second try. Its tls flag shows that the retry did not fall back to plain http.
        service.dropConnections(1);
        const QString url = service.tlsBaseUrl() + QStringLiteral("/static/img/Notice2.txt");
        QCOMPARE(httpGetText(url, 3000), QStringLiteral("欢迎使用 Orvanta 云手机"));
        const QList<ServiceRequest> seen = service.requests();
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].tls);
    }

    void textGivesUpAfterOneRetry()
    {
        // Two stalls cover the first try and the retry. A third try would get the real text, and
        // both the empty result and the count of 2 would fail.
        service.setFault(QStringLiteral("/static/img/Notice2.txt"), Fault::Stall, 2);
        const QString url = service.tlsBaseUrl() + QStringLiteral("/static/img/Notice2.txt");
        QCOMPARE(httpGetText(url, 400), QString());
        const QList<ServiceRequest> seen = service.requests();
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen[0].tls && seen[1].tls);
        service.setFault(QStringLiteral("/static/img/Notice2.txt"), Fault::None);
    }

    void pixmapDownload()
    {
        serveGreenPicture();
        // Status and content type both say picture, so only decoding the bytes can show that this
        // is none; the result is then a null pixmap.
        service.setRoute("GET", QStringLiteral("/img/broken.png"), [](const ServiceRequest&) {
            return ServiceReply{200, "not an image", "image/png"};
        });
        QCOMPARE(HttpApiClient::downloadPixmap(service.tlsBaseUrl() + QStringLiteral("/img/a.png")).size(), QSize(8, 6));
        QVERIFY(HttpApiClient::downloadPixmap(service.baseUrl() + QStringLiteral("/img/broken.png")).isNull());
    }

    // A reply's body takes one buffer of the length it announces, asked of the caller once, who may refuse it
    // and so end the transfer; the request's own headers go out, and the reply's headers named come back.
    void bodyBufferOfTheAnnouncedLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("one byte") << 1 << true;
        // Long enough to arrive in many pieces, while the caller must still be asked for room just
        // once.
        QTest::newRow("many pieces") << 1000000 << true;
        QTest::newRow("refused") << 1000000 << false;
    }

    void bodyBufferOfTheAnnouncedLength()
    {
        QFETCH(int, length);
        QFETCH(bool, allowed);
        const QString path = QStringLiteral("/blob");
        const QByteArray body(length, 'b');
        service.setOpenRoute(path);
        service.setRoute("GET", path, [body](const ServiceRequest& request) {
            ServiceReply reply{200, body, "application/octet-stream"};
            // The reply's ETag is built from the request's X-Probe header, so one value proves
            // both directions: p1 sent comes back as "p1" in quotes.
            reply.headers = {{"ETag", '"' + request.header("X-Probe") + '"'}};
            return reply;
        });
        CurlRequest request{service.tlsBaseUrl() + path, std::nullopt};
        request.headers = {"X-Probe: p1"};
        request.replyHeaders = {"ETag"};
        QList<qint64> asked;
        // Captures by reference, which holds because curlTransfer calls it before returning, while
        // asked and allowed still exist.
        request.grow = [&](qint64 capacity) {
            asked << capacity;
            return allowed;
        };
        const CurlResult result = curlTransfer(request);
        QCOMPARE(asked, QList<qint64>{length});
        QCOMPARE(result.ok(), allowed);
        QCOMPARE(result.body, allowed ? body : QByteArray());
        // The capacity equals the length exactly, which shows that the buffer was taken once at
        // its final size and not grown as pieces came in. After a refusal nothing is held at all.
        QCOMPARE(result.body.capacity(), allowed ? length : 0);
        QCOMPARE(result.headers.value("ETag"), allowed ? QByteArray("\"p1\"") : QByteArray());
    }

    // A reply is logged with its status only when it is neither the body asked for nor "not modified", the
    // answer to a conditional request that downloads of unchanged pictures get every cycle.
    void unexpectedStatusLogged_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("logged");
        QTest::newRow("ok") << 200 << false;
        QTest::newRow("not modified") << 304 << false;
        QTest::newRow("not found") << 404 << true;
        QTest::newRow("server error") << 500 << true;
    }

    void unexpectedStatusLogged()
    {
        QFETCH(int, status);
        QFETCH(bool, logged);
        const QString path = QStringLiteral("/answer");
        service.setOpenRoute(path);
        service.setRoute("GET", path, [status](const ServiceRequest&) {
            // HTTP allows no body in a 304 reply, so that row sends none.
            return ServiceReply{status, status == 304 ? QByteArray() : QByteArray("answer"), "text/plain"};
        });
        logcapture::clear();
        const QtMessageHandler previous = qInstallMessageHandler(logcapture::handler);
        const CurlResult result = curlTransfer(CurlRequest{service.tlsBaseUrl() + path, std::nullopt});
        qInstallMessageHandler(previous);
        QCOMPARE(result.status, long(status));
        // The exact count also catches a status logged twice. The cast above is there because
        // QCOMPARE compares two values of the same type.
        QCOMPARE(logcapture::count(QStringLiteral("curl response: %1").arg(status)), logged ? 1 : 0);
    }

    // A side up to 8192 is decoded; a longer one is refused from the header.
    void pictureSides_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shown");
        // The other side is one pixel, so these rows test the limit on each side and not one on
        // the area: 8193 x 1 is a tiny picture and is refused all the same.
        QTest::newRow("8192 wide") << QSize(8192, 1) << true;
        QTest::newRow("8192 high") << QSize(1, 8192) << true;
        QTest::newRow("8193 wide") << QSize(8193, 1) << false;
        QTest::newRow("8193 high") << QSize(1, 8193) << false;
    }

    void pictureSides()
    {
        QFETCH(QSize, size);
        QFETCH(bool, shown);
        const QByteArray png = blankPicture(size);
        service.setRoute("GET", QStringLiteral("/img/sized.png"), [png](const ServiceRequest&) {
            return ServiceReply{200, png, "image/png"};
        });
        const QImage image = HttpApiClient::downloadImage(service.tlsBaseUrl() + QStringLiteral("/img/sized.png"));
        QCOMPARE(!image.isNull(), shown);
        if (shown)
            QCOMPARE(image.size(), size);
        // One request for the refused sizes too: a picture that is too large is not asked for
        // again.
        QCOMPARE(service.requests(QStringLiteral("/img/sized.png")).size(), 1);
    }

    void pixmapNeverFollowedFromHttpsToHttp_data()
    {
        QTest::addColumn<bool>("toTls");
        QTest::addColumn<bool>("shown");
        QTest::newRow("to https") << true << true;
        QTest::newRow("to plain http") << false << false;
    }

    void pixmapNeverFollowedFromHttpsToHttp()
    {
        QFETCH(bool, toTls);
        QFETCH(bool, shown);
        // The target picture is served on the https and the plain http address alike, so only the
        // client's own rule can keep the second row from showing it.
        serveGreenPicture();
        const QString origin = toTls ? service.tlsBaseUrl() : service.baseUrl();
        service.setRoute("GET", QStringLiteral("/img/moved.png"), [origin](const ServiceRequest&) {
            return ServiceReply::redirect(origin + QStringLiteral("/img/a.png"));
        });
        const QPixmap picture = HttpApiClient::downloadPixmap(service.tlsBaseUrl() + QStringLiteral("/img/moved.png"));
        QCOMPARE(!picture.isNull(), shown);
        const QList<ServiceRequest> followed = service.requests(QStringLiteral("/img/a.png"));
        QCOMPARE(followed.size(), shown ? 1 : 0); // no request at all on the plain-http port
    }

    void formPost()
    {
        const QString url = service.baseUrl() + echoPath;
        // The reply comes back as plain text, not parsed, so the check looks for the success word
        // in it.
        const QString reply = postForm(url, tokenFormBody({{QStringLiteral("key[]"), QStringLiteral("groupKey")}}), 2000);
        QVERIFY(reply.contains(QStringLiteral("成功")));
        QCOMPARE(service.requests(echoPath).value(0).field(QStringLiteral("key[]")), QStringLiteral("groupKey"));
        // A reply that does not come within the 300 ms gives an empty string, which is how a
        // caller of postForm tells a failure.
        service.setFault(echoPath, Fault::Stall, 1);
        QCOMPARE(postForm(url, tokenFormBody(), 300), QString());
    }
};

// The version with a GUI application, since QPixmap needs one.
QTEST_MAIN(TestHttpApiClient)
#include "tst_httpapiclient.moc"
