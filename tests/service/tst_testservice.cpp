/*
 * Checks the test service at the level of bytes on the wire: request parsing, token checks,
 * faults, delays, held replies, TLS and release downloads. The helpers write raw requests to
 * blocking sockets, read until the server closes or falls silent, and cut the response into head,
 * body and JSON. Blocking works because the service answers on a thread of its own. init() gives
 * each test function and data row a new service with an echo route and a published archive, and
 * the tests compare the responses with the service's own journal.
 */
#include "testservice.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

namespace {

// Lies under /api/, so it needs the token; the requests to it below carry a valid one in the form.
const QString echoPath = QStringLiteral("/api/test/Echo");

// QUrl gives -1 for a URL without a port, which would become 65535 here; the service's URLs all
// name theirs.
quint16 portOf(const QString& url)
{
    return quint16(QUrl(url).port());
}

// The length is sent for every request, 0 for a GET without a body, and counts bytes, not
// characters: "a=1" gives 3.
QByteArray rawRequest(const QByteArray& method, const QByteArray& target, const QByteArray& body = {})
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Everything the server sends until it closes the connection or stays silent for quietMs.
QByteArray readUntilClosed(QAbstractSocket& socket, int quietMs = 5000)
{
    QByteArray received;
    // The limit starts anew with each arrival, so a slow response may take far longer than quietMs
    // in total. A close and a timeout both end the loop; a caller that has to tell them apart
    // looks at the socket's state.
    while (socket.waitForReadyRead(quietMs))
        received += socket.readAll();
    // Bytes may still be in the buffer when the wait reports the close, so the rest is taken here.
    return received + socket.readAll();
}

bool connectPlain(QTcpSocket& socket, quint16 port)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(5000);
}

// Trusts only the service's own CA.
bool connectTls(QSslSocket& socket, const TestService& service)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the system's list of authorities. A file that can't be read gives an empty list,
    // and the handshake then fails.
    config.setCaCertificates(QSslCertificate::fromPath(service.caFile()));
    socket.setSslConfiguration(config);
    // A client socket verifies its peer by default, including that the certificate names this
    // host, so a wrong certificate makes the wait below return false.
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), portOf(service.tlsBaseUrl()));
    return socket.waitForEncrypted(5000);
}

// Sends the chunks as separate TCP reads, giving the server time to answer in between.
QByteArray exchange(quint16 port, const QByteArrayList& chunks)
{
    QTcpSocket socket;
    // A failed connection looks like a server that sent nothing; a test that expects silence needs
    // a second check, such as the journal.
    if (!connectPlain(socket, port))
        return {};
    for (int i = 0; i < chunks.size(); ++i) {
        socket.write(chunks.at(i));
        socket.waitForBytesWritten(5000);
        // Waits between chunks but not after the last, so three chunks give two pauses. Without
        // them TCP could join the chunks into a single read, and an interim answer would have no
        // time to come before the body.
        if (i + 1 < chunks.size())
            socket.waitForReadyRead(100);
    }
    return readUntilClosed(socket);
}

QByteArray bodyOf(QByteArray response)
{
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // The interim response ends in a blank line of its own, which the search below would otherwise
    // take for the end of the real head.
    if (response.startsWith(interim))
        response.remove(0, interim.size());
    // The four characters skipped are the blank line itself. The response must have a complete
    // head.
    return response.mid(response.indexOf("\r\n\r\n") + 4);
}

QJsonObject jsonOf(const QByteArray& response)
{
    return QJsonDocument::fromJson(bodyOf(response)).object();
}

QByteArray headerOf(const QByteArray& response, const QByteArray& name)
{
    const QByteArray prefix = name.toLower() + ':';
    // Looks at the head alone, so a body containing similar text can't match. Splitting at the
    // line feed leaves a carriage return on each line, which trimmed() removes: "Content-Length:
    // 5" loses its 15-character prefix and yields "5".
    for (const QByteArray& line : response.left(response.indexOf("\r\n\r\n")).split('\n')) {
        if (line.toLower().startsWith(prefix))
            return line.mid(prefix.size()).trimmed();
    }
    // An absent header gives an empty value, which releaseAnswers() relies on for replies without
    // a Location.
    return {};
}

// Binary, with every byte value, so any text handling on the way would show.
const QByteArray& releaseArchive()
{
    // Built once and shared, so the bytes init() publishes are the ones the tests compare with.
    static const QByteArray archive = [] {
        QByteArray bytes(64 * 1024, Qt::Uninitialized);
        // Steps of 7 run through all 256 values in each block of 256 bytes. Adding i / 256 shifts
        // every block by one: index 0 holds 0 and index 256 holds 1, so neighbouring blocks differ
        // and a misplaced block would show.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7 + i / 256);
        return bytes;
    }();
    return archive;
}

} // namespace

class TestServiceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void protocol_data();
    void protocol();
    void formDecoding();
    void tokenCheck_data();
    void tokenCheck();
    void faultReplies_data();
    void faultReplies();
    void dropAndStall();
    void tlsVerifiedAgainstCa();
    void delayedRequestsOverlap();
    void heldRequestsWaitForTheirRelease();
    void releaseDownloads_data();
    void releaseDownloads();
    void releaseAnswers_data();
    void releaseAnswers();

private:
    void sendGets(const QString& path, const QList<QTcpSocket*>& sockets);

    std::unique_ptr<TestService> m_service;
    // The plain HTTP port of the current service, set again by each init().
    quint16 m_port = 0;
};

void TestServiceTest::init()
{
    m_service = std::make_unique<TestService>();
    // Hands the decoded "name" field back as the reply's message, which lets a test see how the
    // service read the form.
    m_service->setRoute("POST", echoPath, [](const ServiceRequest& request) {
        return ServiceReply::json(request.field(QStringLiteral("name")), QJsonValue());
    });
    m_service->publishRelease(releaseArchive());
    // Without fixed ports the system picks free ones, so a new service can't collide with one just
    // closed.
    QVERIFY(m_service->start());
    m_port = portOf(m_service->baseUrl());
}

void TestServiceTest::protocol_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArray>("responseStart");
    QTest::addColumn<QByteArray>("bodyPart");

    const QByteArray infoBody = "token=tok-0123456789abcdef";
    const QByteArray info = rawRequest("POST", "/api/user/GetInfo", infoBody);
    // The first cut, after 20 bytes, falls inside the path and the second, after 80, inside the
    // Content-Type header, so the parser has to keep incomplete lines until more arrives.
    QTest::newRow("split over reads")
        << QByteArrayList{info.left(20), info.mid(20, 60), info.mid(80)} << QByteArray("HTTP/1.1 200 OK\r\n")
        << QStringLiteral("测试用户").toUtf8();
    // The head goes out alone. The service must answer it with the interim response while the body
    // is still to come, and then read the body as usual.
    const QByteArray head = "POST /api/user/GetInfo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: "
        + QByteArray::number(infoBody.size()) + "\r\n\r\n";
    QTest::newRow("100-continue") << QByteArrayList{head, infoBody}
                                  << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n") << QByteArray("UID");
    // A chunked body carries no length and is turned away with 411, although it is well formed.
    QTest::newRow("chunked body")
        << QByteArrayList{"POST /api/user/GetInfo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}
        << QByteArray("HTTP/1.1 411 ") << QByteArray();
    // Refused on the announced length alone; none of the 100,000,000 bytes is sent.
    QTest::newRow("too large") << QByteArrayList{"POST /api/user/GetInfo HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n"}
                               << QByteArray("HTTP/1.1 413 ") << QByteArray();
    // Carries no token and still gets 404, not the answer for an expired sign-in.
    QTest::newRow("unknown route") << QByteArrayList{rawRequest("GET", "/api/nothing")}
                                   << QByteArray("HTTP/1.1 404 ") << QByteArray(R"("message":"not found")");
    // Paths outside /api/ need no token.
    QTest::newRow("plain text") << QByteArrayList{rawRequest("GET", "/static/img/Notice2.txt")}
                                << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n")
                                << QStringLiteral("欢迎使用 Orvanta 云手机").toUtf8();
}

void TestServiceTest::protocol()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArray, responseStart);
    QFETCH(QByteArray, bodyPart);

    const QByteArray response = exchange(m_port, chunks);
    QVERIFY2(response.startsWith(responseStart), response.left(200).constData());
    // Holds for error replies as well: the announced length must equal the bytes received after
    // the head.
    QVERIFY(response.contains("Content-Length: " + QByteArray::number(bodyOf(response).size()) + "\r\n"));
    // An empty bodyPart is contained in every body, so the 411 and 413 rows leave the body open.
    QVERIFY(bodyOf(response).contains(bodyPart));
}

void TestServiceTest::formDecoding()
{
    // Covers plain and escaped brackets, a repeated name, "+" for a space, UTF-8 escapes and a
    // name without "=". "%E4%B8%AD+x" has to arrive as one character, a space and an x.
    const QByteArray body = "devicesID[]=a&devicesID%5B%5D=b&name=%E4%B8%AD+x&token=tok-0123456789abcdef&flag";
    const QByteArray response = exchange(m_port, {rawRequest("POST", echoPath.toUtf8() + "?q=1", body)});
    QCOMPARE(jsonOf(response).value(QStringLiteral("message")).toString(), QStringLiteral("中 x"));

    const QList<ServiceRequest> recorded = m_service->requests(echoPath);
    QCOMPARE(recorded.size(), 1);
    const ServiceRequest& request = recorded.first();
    const QList<QPair<QString, QString>> expected{{"devicesID[]", "a"},
                                                  {"devicesID[]", "b"},
                                                  {"name", "中 x"},
                                                  {"token", "tok-0123456789abcdef"},
                                                  {"flag", ""}};
    // Order and duplicates must survive, and "flag" without "=" must be present with an empty
    // value.
    QCOMPARE(request.form, expected);
    // Of several fields with the same name, the first one counts.
    QCOMPARE(request.field(QStringLiteral("devicesID[]")), QStringLiteral("a"));
    // The query doesn't disturb the route match and is kept apart from the form fields.
    QCOMPARE(request.query.queryItemValue(QStringLiteral("q")), QStringLiteral("1"));
    // The request spells the name "Content-Length", so the lookup must not depend on case.
    QCOMPARE(request.header("content-length"), QByteArray::number(body.size()));
    QCOMPARE(request.body, body);
    QVERIFY(request.tokenValid);
    QVERIFY(!request.tls);
}

void TestServiceTest::tokenCheck_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("tokenValid");

    const QString expired = QStringLiteral("登录已失效，请重新登录");
    QTest::newRow("valid post") << rawRequest("POST", "/api/user/GetInfo", "token=tok-0123456789abcdef") << QString()
                                << true;
    // Differs from the valid token in its last character alone, so comparing a prefix would not be
    // enough.
    QTest::newRow("wrong post") << rawRequest("POST", "/api/user/GetInfo", "token=tok-0123456789abcdeX") << expired
                                << false;
    // The token is right but in the wrong place: a POST has to carry it in the form.
    QTest::newRow("post token in query") << rawRequest("POST", "/api/user/GetInfo?token=tok-0123456789abcdef")
                                         << expired << false;
    // The route answers without a token, yet the journal still records that no valid one came.
    QTest::newRow("open route") << rawRequest("GET", "/api/SoftwareInfo") << QString() << false;
    // Passes the token check and is then refused for its empty device, which is why the message is
    // set while tokenValid is true.
    QTest::newRow("no device") << rawRequest("POST", "/api/assets/GetAppList", "token=tok-0123456789abcdef&device=")
                               << QStringLiteral("设备不存在") << true;
}

void TestServiceTest::tokenCheck()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, message);
    QFETCH(bool, tokenValid);

    const QJsonObject reply = jsonOf(exchange(m_port, {request}));
    QCOMPARE(reply.value(QStringLiteral("message")).toString(), message);
    // An empty message stands for success here, so "data" must be null in exactly the rows that
    // expect a message.
    QCOMPARE(reply.value(QStringLiteral("data")).isNull(), !message.isEmpty());
    QCOMPARE(m_service->requests().size(), 1);
    QCOMPARE(m_service->requests().first().tokenValid, tokenValid);
}

void TestServiceTest::faultReplies_data()
{
    QTest::addColumn<TestService::Fault>("fault");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<bool>("isObject");
    QTest::addColumn<bool>("hasData");

    // Even with status 500 the body is a proper object with data, so a client has to look at the
    // status to see this fault.
    QTest::newRow("500") << TestService::Fault::Fail500 << QByteArray("HTTP/1.1 500 ") << true << true;
    QTest::newRow("broken") << TestService::Fault::BrokenJson << QByteArray("HTTP/1.1 200 ") << false << false;
    // Valid JSON, but with an array at the top instead of an object.
    QTest::newRow("array") << TestService::Fault::NotObject << QByteArray("HTTP/1.1 200 ") << false << false;
    QTest::newRow("no data") << TestService::Fault::NoData << QByteArray("HTTP/1.1 200 ") << true << false;
    QTest::newRow("empty") << TestService::Fault::EmptyBody << QByteArray("HTTP/1.1 200 ") << false << false;
    QTest::newRow("huge") << TestService::Fault::Huge << QByteArray("HTTP/1.1 200 ") << true << true;
}

void TestServiceTest::faultReplies()
{
    QFETCH(TestService::Fault, fault);
    QFETCH(QByteArray, statusLine);
    QFETCH(bool, isObject);
    QFETCH(bool, hasData);

    // The count of 1 makes the fault wear off after a single request; the identical request sent
    // at the end must succeed.
    m_service->setFault(echoPath, fault, 1);
    const QByteArray request = rawRequest("POST", echoPath.toUtf8(), "name=ok&token=tok-0123456789abcdef");
    const QByteArray response = exchange(m_port, {request});
    QVERIFY(response.startsWith(statusLine));
    const QJsonDocument document = QJsonDocument::fromJson(bodyOf(response));
    QCOMPARE(document.isObject(), isObject);
    // object() is empty for a broken or non-object document, so the check holds for those rows
    // too.
    QCOMPARE(document.object().contains(QStringLiteral("data")), hasData);
    // The fault was for one request only.
    QCOMPARE(jsonOf(exchange(m_port, {request})).value(QStringLiteral("message")).toString(), QStringLiteral("ok"));
}

void TestServiceTest::dropAndStall()
{
    const QByteArray request = rawRequest("POST", echoPath.toUtf8(), "token=tok-0123456789abcdef");
    // Without a count the fault stays until another replaces it, as the stall does below.
    m_service->setFault(echoPath, TestService::Fault::Drop);
    QVERIFY(exchange(m_port, {request}).isEmpty());
    // exchange() is also empty when the connection fails; the recorded request proves that this
    // one arrived and was then dropped.
    QCOMPARE(m_service->requests(echoPath).size(), 1);

    m_service->setFault(echoPath, TestService::Fault::Stall);
    QTcpSocket socket;
    QVERIFY(connectPlain(socket, m_port));
    socket.write(request);
    // Silence alone could also mean a closed connection, hence the check of the state after it.
    QVERIFY(!socket.waitForReadyRead(300));
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(m_service->requests(echoPath).size(), 2);
}

void TestServiceTest::tlsVerifiedAgainstCa()
{
    // The file holds the authority's certificate alone, not the server's.
    QCOMPARE(QSslCertificate::fromPath(m_service->caFile()).size(), 1);
    // Meant for the next connection whatever its port: the first handshake fails and the second
    // goes through.
    m_service->dropConnections(1);

    QSslSocket dropped;
    QVERIFY(!connectTls(dropped, *m_service));
    QSslSocket socket;
    QVERIFY2(connectTls(socket, *m_service), qPrintable(socket.errorString()));
    socket.write(rawRequest("GET", "/static/img/Notice2.txt"));
    QVERIFY(readUntilClosed(socket).startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(m_service->requests().first().tls);
}

// Each socket sends a GET of path on a connection of its own.
void TestServiceTest::sendGets(const QString& path, const QList<QTcpSocket*>& sockets)
{
    for (QTcpSocket* socket : sockets) {
        // QVERIFY needs a function that returns void, and on failure it leaves this one only; the
        // calling test goes on but is marked as failed.
        QVERIFY(connectPlain(*socket, m_port));
        socket->write(rawRequest("GET", path.toUtf8()));
        // No event loop runs here, so without this wait the request could stay in the socket's
        // buffer while the next connection is made.
        QVERIFY(socket->waitForBytesWritten(5000));
    }
}

void TestServiceTest::delayedRequestsOverlap()
{
    const QString path = QStringLiteral("/static/img/Notice2.txt");
    // Long enough for the second request to arrive while the first is still waiting for its
    // answer.
    m_service->setDelay(path, 300);
    QTcpSocket first;
    QTcpSocket second;
    sendGets(path, {&first, &second});
    QVERIFY(readUntilClosed(first).startsWith("HTTP/1.1 200 OK"));
    QVERIFY(readUntilClosed(second).startsWith("HTTP/1.1 200 OK"));
    // Two at once means that delaying one reply doesn't keep the service from taking the next
    // request.
    QCOMPARE(m_service->maxInFlight(path), 2);
}

// Held requests stay in flight, unanswered, until the test releases them; later ones are answered at once.
void TestServiceTest::heldRequestsWaitForTheirRelease()
{
    const QString path = QStringLiteral("/static/img/Notice2.txt");
    // Has to come before the requests, as it applies to those arriving from now on.
    m_service->holdReplies(path);
    QTcpSocket first;
    QTcpSocket second;
    sendGets(path, {&first, &second});
    // A finished write doesn't mean the service has read the request, so the test waits until both
    // are in the journal.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->requests(path).size(), 2, 10000);
    // One service thread answers in turn: an answer to either would have gone out before this one.
    const QByteArray echo = rawRequest("POST", echoPath.toUtf8(), "token=tok-0123456789abcdef");
    QVERIFY(exchange(m_port, {echo}).startsWith("HTTP/1.1 200 OK"));
    for (QTcpSocket* socket : {&first, &second}) {
        socket->waitForReadyRead(0); // takes in what has arrived
        QCOMPARE(socket->bytesAvailable(), 0);
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    }
    QCOMPARE(m_service->maxInFlight(path), 2);

    m_service->releaseReplies(path);
    QVERIFY(readUntilClosed(first).startsWith("HTTP/1.1 200 OK"));
    QVERIFY(readUntilClosed(second).startsWith("HTTP/1.1 200 OK"));
    // The release also ends the holding, so a later request needs no second release.
    QVERIFY(exchange(m_port, {rawRequest("GET", path.toUtf8())}).startsWith("HTTP/1.1 200 OK"));
}

void TestServiceTest::releaseDownloads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("sentBytes");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("minMs");

    const int whole = releaseArchive().size();
    QTest::newRow("complete") << QStringLiteral("/release/1.rar") << true << whole << true << 0;
    QTest::newRow("complete over http") << QStringLiteral("/release/1.rar") << false << whole << true << 0;
    // 32768 of the 65536 bytes arrive and then the connection closes, while the head announces the
    // full size.
    QTest::newRow("truncated") << QStringLiteral("/release/truncated.rar") << true << whole / 2 << true << 0;
    // The first 4096 bytes arrive, then nothing more, and the connection stays open.
    QTest::newRow("stalled") << QStringLiteral("/release/stalled.rar") << true << 4096 << false << 0;
    // About a fifth of the archive per second, so about five seconds in all.
    QTest::newRow("slow") << QStringLiteral("/release/slow.rar") << true << whole << true << 4000;
}

void TestServiceTest::releaseDownloads()
{
    QFETCH(QString, path);
    QFETCH(bool, tls);
    QFETCH(int, sentBytes);
    QFETCH(bool, closes);
    QFETCH(int, minMs);

    // Left unencrypted, a QSslSocket is plain TCP.
    QSslSocket socket;
    QVERIFY(tls ? connectTls(socket, *m_service) : connectPlain(socket, m_port));
    QElapsedTimer clock;
    clock.start();
    socket.write(rawRequest("GET", path.toUtf8()));
    // A stalled download has to stay silent for this long.
    const QByteArray response = readUntilClosed(socket, 500);
    QVERIFY(clock.elapsed() >= minMs);
    QVERIFY2(response.startsWith("HTTP/1.1 200 OK\r\n"), response.left(200).constData());
    QCOMPARE(headerOf(response, "Content-Type"), QByteArray("application/octet-stream"));
    // The full size is announced in every row, so a client can tell a cut-off download by
    // comparing it with what it received.
    QCOMPARE(headerOf(response, "Content-Length"), QByteArray::number(releaseArchive().size()));
    QCOMPARE(bodyOf(response), releaseArchive().left(sentBytes));
    // Tells the stalled download, still connected, from the truncated one, which has been closed.
    QCOMPARE(socket.state() == QAbstractSocket::ConnectedState, !closes);
}

void TestServiceTest::releaseAnswers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addColumn<QString>("locationScheme");
    QTest::addColumn<QByteArray>("bodyPart");

    QTest::newRow("missing") << QStringLiteral("/release/missing.rar") << QByteArray("HTTP/1.1 404 Not Found\r\n")
                             << QString() << QByteArray("<h1>404 Not Found</h1>");
    // The scheme stands in the table instead of the whole address, because the ports are known
    // only once init() has started the service.
    QTest::newRow("redirect") << QStringLiteral("/release/redirect.rar") << QByteArray("HTTP/1.1 302 Found\r\n")
                              << QStringLiteral("https") << QByteArray();
    QTest::newRow("redirect to http") << QStringLiteral("/release/redirect-http.rar")
                                      << QByteArray("HTTP/1.1 302 Found\r\n") << QStringLiteral("http") << QByteArray();
}

void TestServiceTest::releaseAnswers()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, statusLine);
    QFETCH(QString, locationScheme);
    QFETCH(QByteArray, bodyPart);

    QSslSocket socket;
    // The request goes out over TLS in each row, so the last one is a redirect from https down to
    // http.
    QVERIFY(connectTls(socket, *m_service));
    socket.write(rawRequest("GET", path.toUtf8()));
    const QByteArray response = readUntilClosed(socket);
    QVERIFY2(response.startsWith(statusLine), response.left(200).constData());
    const QString origin = locationScheme == QLatin1String("https") ? m_service->tlsBaseUrl() : m_service->baseUrl();
    const QByteArray location = locationScheme.isEmpty() ? QByteArray() : origin.toUtf8() + "/release/1.rar";
    // For the missing archive both sides are empty, which means that no Location header may be
    // sent with a target.
    QCOMPARE(headerOf(response, "Location"), location);
    QVERIFY(bodyOf(response).contains(bodyPart));
}

// Sockets and the test runner need a core application only, so no display is required.
QTEST_GUILESS_MAIN(TestServiceTest)
#include "tst_testservice.moc"
