// The local HTTP server over real sockets: the answers by request line and Host, requests in pieces, two
// connections at once, stalled and oversized heads, that no socket object is left behind, and a port that
// another program holds at start.

#include "freeport.h"
#include "httpserver.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// Talks to one local HTTP server through real client sockets and compares the raw bytes that come
// back. initTestCase() starts that server on a free port under `owner`; a test then opens clients
// with connectTo(), writes request text by hand and reads the reply with answerOf(). The server's
// side is watched by searching `owner` for its socket objects. Those counts must start from zero,
// so init() first waits until the sockets of the test before are gone. The last test runs a second
// server of its own on a port that is taken at first.
const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nok";
const QByteArray notFound = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\nNot Found";

// Gives null when no connection came within 20 seconds, so callers check the pointer before they
// use it.
std::unique_ptr<QTcpSocket> connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    // The event loop runs meanwhile, so the server takes each connection as it comes.
    const bool connected =
        QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }, 20000);
    return connected ? std::move(socket) : nullptr;
}

// All the server sent until it closed the connection.
QByteArray answerOf(QTcpSocket& socket)
{
    // The answers carry no Content-Length, so their end is the closing of the connection. A socket
    // that is closed already would not emit disconnected() again, and waiting for it would cost
    // the full 20 seconds; what it received stays readable. After a timeout this returns whatever
    // has come, perhaps nothing.
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    if (socket.state() != QAbstractSocket::UnconnectedState)
        closed.wait(20000);
    return socket.readAll();
}

} // namespace

class TestHttpServer : public QObject {
    Q_OBJECT
    QObject owner;
    HttpServer* server = nullptr;
    quint16 port = 0;

    // The server's side of its one connection, once it holds `size` unanswered bytes.
    bool serverHolds(int size)
    {
        return QTest::qWaitFor(
            [&] {
                // Works because the server leaves an unfinished head in the socket's own buffer,
                // where bytesAvailable() counts it. The search is recursive, so it finds sockets
                // at whatever depth below `owner`.
                const auto sockets = owner.findChildren<QTcpSocket*>();
                return sockets.size() == 1 && sockets.first()->bytesAvailable() == size;
            },
            20000);
    }

    // Puts the port of this run in place of PORT: with port 8080, "localhost:PORT" gives "Host:
    // localhost:8080" and the line end. A host without PORT passes unchanged. The copy is needed
    // because replace() changes the array it is called on.
    QByteArray hostLine(const QByteArray& host) const
    {
        return "Host: " + QByteArray(host).replace("PORT", QByteArray::number(port)) + "\r\n";
    }

private slots:
    void initTestCase()
    {
        server = new HttpServer(&owner);
        port = freePort();
        QVERIFY(server->start(port));
        // Bound to the loopback address, the server cannot be reached from another machine.
        const auto* listener = owner.findChild<QTcpServer*>();
        QCOMPARE(listener->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    }

    void init()
    {
        QTRY_VERIFY_WITH_TIMEOUT(owner.findChildren<QTcpSocket*>().isEmpty(), 20000);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("requestLine");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("GET /update") << QByteArray("GET /update HTTP/1.1") << QByteArray("127.0.0.1:PORT") << ok;
        QTest::newRow("localhost") << QByteArray("GET /update HTTP/1.0") << QByteArray("localhost:PORT") << ok;
        QTest::newRow("with a query") << QByteArray("GET /update?x=1 HTTP/1.1") << QByteArray("127.0.0.1:PORT")
                                      << notFound;
        QTest::newRow("GET /") << QByteArray("GET / HTTP/1.1") << QByteArray("127.0.0.1:PORT") << notFound;
        QTest::newRow("POST /update") << QByteArray("POST /update HTTP/1.1") << QByteArray("127.0.0.1:PORT")
                                      << notFound;
        QTest::newRow("foreign host") << QByteArray("GET /update HTTP/1.1") << QByteArray("elsewhere.example:PORT")
                                      << notFound;
        QTest::newRow("host without port") << QByteArray("GET /update HTTP/1.1") << QByteArray("127.0.0.1")
                                           << notFound;
        QTest::newRow("host, another port") << QByteArray("GET /update HTTP/1.1") << QByteArray("127.0.0.1:1")
                                            << notFound;
        // An empty host makes answers() leave out the whole header line, rather than send one with
        // an empty value.
        QTest::newRow("no host") << QByteArray("GET /update HTTP/1.1") << QByteArray() << notFound;
    }

    void answers()
    {
        QFETCH(QByteArray, requestLine);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, answer);
        auto client = connectTo(port);
        QVERIFY(client);
        client->write(requestLine + "\r\n" + (host.isEmpty() ? QByteArray() : hostLine(host))
                      + "User-Agent: test\r\n\r\n");
        QCOMPARE(answerOf(*client), answer);
    }

    void requestInTwoPieces()
    {
        auto client = connectTo(port);
        QVERIFY(client);
        const QByteArray first = "GET /upd";
        client->write(first);
        // Waits until the server's socket holds the 8 bytes of "GET /upd". Without this the two
        // writes could arrive as one piece, and the test would pass without a split request.
        QVERIFY(serverHolds(first.size()));
        client->write("ate HTTP/1.1\r\n" + hostLine("127.0.0.1:PORT") + "\r\n");
        QCOMPARE(answerOf(*client), ok);
    }

    // Two connections open at once: each request is answered on its own connection, the earlier one's too.
    void overlappingConnections()
    {
        auto earlier = connectTo(port);
        auto later = connectTo(port);
        QVERIFY(earlier && later);
        // A client counts as connected before the server has taken the connection, so this waits
        // for both server sockets. The later one then stays open and silent while the earlier one
        // is answered.
        QTRY_COMPARE_WITH_TIMEOUT(owner.findChildren<QTcpSocket*>().size(), 2, 20000);
        earlier->write("GET / HTTP/1.1\r\n" + hostLine("127.0.0.1:PORT") + "\r\n");
        QCOMPARE(answerOf(*earlier), notFound);
        later->write("GET /update HTTP/1.1\r\n" + hostLine("127.0.0.1:PORT") + "\r\n");
        QCOMPARE(answerOf(*later), ok);
    }

    void headsClosedWithoutAnswer_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("stalled") << QByteArray("GET /update HTTP/1.1\r\n");
        // The filler alone is 1024 bytes over the limit. Request line, Host and closing blank line
        // are all in order, so the size is what keeps this request from its 200 answer.
        QTest::newRow("9 KiB head") << "GET /update HTTP/1.1\r\n" + hostLine("127.0.0.1:PORT") + "X-Long: "
                + QByteArray(HttpServer::maxHeadBytes + 1024, 'a') + "\r\n\r\n";
    }

    void headsClosedWithoutAnswer()
    {
        QFETCH(QByteArray, sent);
        auto client = connectTo(port);
        QVERIFY(client);
        client->write(sent);
        QCOMPARE(answerOf(*client), QByteArray());
        // An empty answer would also result if answerOf() had timed out; the state shows that the
        // server did close the connection.
        QCOMPARE(client->state(), QAbstractSocket::UnconnectedState);
    }

    // Answered, refused and dropped connections alike leave no socket object behind.
    void socketsDeletedAfterwards()
    {
        // Keeps all 100 clients open together: 34 ask for /update, 33 send no Host and get 404,
        // and 33 stop in the middle of the request line and are aborted below.
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int k = 0; k < 100; ++k) {
            auto client = connectTo(port);
            QVERIFY(client);
            if (k % 3 == 0)
                client->write("GET /update HTTP/1.1\r\n" + hostLine("127.0.0.1:PORT") + "\r\n");
            else if (k % 3 == 1)
                client->write("GET / HTTP/1.1\r\n\r\n");
            else
                client->write("GET /upd");
            clients.push_back(std::move(client));
        }
        for (int k = 0; k < 100; ++k) {
            if (k % 3 == 2)
                clients[k]->abort();
            else
                QCOMPARE(answerOf(*clients[k]), k % 3 == 0 ? ok : notFound);
        }
        QTRY_VERIFY_WITH_TIMEOUT(owner.findChildren<QTcpSocket*>().isEmpty(), 20000);
    }

    // Taken at start, freed later: within a few seconds the server listens there and answers.
    void portFreedLaterIsTaken()
    {
        auto squatter = std::make_unique<QTcpServer>();
        QVERIFY(squatter->listen(QHostAddress::LocalHost, 0));
        const quint16 wanted = squatter->serverPort();
        // A separate owner keeps this server's listener and sockets out of the searches under
        // `owner`.
        QObject later;
        auto* second = new HttpServer(&later);
        // start() reports the failure, yet the object must be kept: it goes on trying, and its
        // listener exists already.
        QVERIFY(!second->start(wanted));
        squatter.reset();
        const auto* listener = later.findChild<QTcpServer*>();
        QTRY_VERIFY_WITH_TIMEOUT(listener->isListening(), 5000);
        QCOMPARE(listener->serverPort(), wanted);
        auto client = connectTo(wanted);
        QVERIFY(client);
        // The Host is written out here because hostLine() would fill in the port of the shared
        // server.
        client->write("GET /update HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(wanted) + "\r\n\r\n");
        QCOMPARE(answerOf(*client), ok);
    }
};

QTEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
