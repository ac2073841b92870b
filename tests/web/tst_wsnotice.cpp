// The local WebSocket server over real sockets: which texts become which signal from which origin, the
// origins it refuses (the client's resources only with the key it hands its own pages), its limits on message
// size and connections, and a port that is taken.

#include "freeport.h"
#include "globals.h"
#include "logcapture.h"
#include "wsnotice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtTest>

#include <memory>

namespace {

const QString serviceOrigin = QStringLiteral("https://127.0.0.1:18443");

// Every signal of a server in the order they came, while the recorder lives; a location as "gps:" and its text.
struct Recorder {
    QStringList events;
    QObject listening;

    explicit Recorder(WSNotice* notice)
    {
        QObject::connect(notice, &WSNotice::gpsChangedSig, &listening,
                         [this](const QString& text) { events << QStringLiteral("gps:") + text; });
        QObject::connect(notice, &WSNotice::uploadSig, &listening, [this] { events << QStringLiteral("upload"); });
        QObject::connect(notice, &WSNotice::updateSig, &listening, [this] { events << QStringLiteral("update"); });
    }
};

// The server's address on `port`, with the page key when one is given.
QUrl serverAddress(quint16 port, const QString& key = QString())
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(port) + (key.isEmpty() ? QString() : "?pageKey=" + key));
}

// A client with the given Origin header (none when empty); true once the handshake was accepted.
bool connectClient(QWebSocket& client, quint16 port, const QString& key = QString())
{
    QSignalSpy connected(&client, &QWebSocket::connected);
    QSignalSpy disconnected(&client, &QWebSocket::disconnected);
    client.open(serverAddress(port, key));
    [[maybe_unused]] const bool settled =
        QTest::qWaitFor([&] { return !connected.isEmpty() || !disconnected.isEmpty(); }, 20000);
    return client.state() == QAbstractSocket::ConnectedState;
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// `text` as a JSON string, the way the map page sends its object text.
QString asJsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString mapLocation()
{
    return compact({{QStringLiteral("type"), QStringLiteral("1")},
                    {QStringLiteral("lng"), 116.404},
                    {QStringLiteral("lat"), 39.915},
                    {QStringLiteral("province"), QStringLiteral("北京市")},
                    {QStringLiteral("city"), QStringLiteral("北京市")},
                    {QStringLiteral("district"), QStringLiteral("东城区")},
                    {QStringLiteral("street"), QStringLiteral("长安街 \"东\" 段 \\ 北侧")},
                    {QStringLiteral("streetNumber"), QStringLiteral("1号")}});
}

} // namespace

class TestWSNotice : public QObject {
    Q_OBJECT
    quint16 port = 0;

    QString originFor(const QString& name) const
    {
        return name == QLatin1String("service") ? serviceOrigin : name;
    }

    // The map page: Origin "qrc:" and the key the client gave it.
    bool connectOwnPage(QWebSocket& client, WSNotice* notice = WSNotice::instance())
    {
        return connectClient(client, notice->port(), notice->pageKey());
    }

private slots:
    // The clients of the test before are gone from the server.
    void init()
    {
        QTRY_VERIFY_WITH_TIMEOUT(WSNotice::instance()->findChildren<QWebSocket*>().isEmpty(), 20000);
    }

    void initTestCase()
    {
        setServiceOrigin(serviceOrigin);
        qInstallMessageHandler(logcapture::handler);
        port = freePort();
        QVERIFY(WSNotice::instance()->start(port));
        QCOMPARE(logcapture::count(QStringLiteral("Server started on port %1").arg(port)), 1);
    }

    // Warnings at exit, when the process-wide server goes, show in the output.
    void cleanupTestCase()
    {
        qInstallMessageHandler(nullptr);
    }

    void messages_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        const QString own = QStringLiteral("qrc:");
        const QString location = mapLocation();
        const QString plain = QStringLiteral("{\"lng\":1.5,\"lat\":2.5,\"street\":\"x\"}");
        const QString mixed = QStringLiteral("lng lat update");
        const QString nearCap = QStringLiteral("update") + QString(60 * 1024, QLatin1Char('x'));
        QTest::newRow("map page's location, quote and backslash in the street")
            << own << asJsonString(location) << QStringList{"gps:" + location};
        QTest::newRow("plain object text") << own << plain << QStringList{"gps:" + plain};
        QTest::newRow("not a JSON string: the old replacements")
            << own << QStringLiteral("\"{\\\"lng\\\":1,\\\"lat\\\":2}\" tail")
            << QStringList{QStringLiteral("gps:{\"lng\":1,\"lat\":2} tail")};
        QTest::newRow("upload") << own << "upload" << QStringList{"upload"};
        QTest::newRow("upload with a blank") << own << "upload " << QStringList();
        QTest::newRow("Upload") << own << "Upload" << QStringList();
        QTest::newRow("update") << own << "update" << QStringList{"update"};
        QTest::newRow("xxupdatexx") << own << "xxupdatexx" << QStringList{"update"};
        QTest::newRow("lng alone") << own << "lng" << QStringList();
        QTest::newRow("lng, lat and update: a location") << own << mixed << QStringList{"gps:" + mixed};
        QTest::newRow("60 KiB: under the cap") << own << nearCap << QStringList{"update"};
        QTest::newRow("service: upload") << "service" << "upload" << QStringList{"upload"};
        QTest::newRow("service: update") << "service" << "xxupdatexx" << QStringList{"update"};
        QTest::newRow("service: no location") << "service" << asJsonString(location) << QStringList();
        QTest::newRow("service: no location with update") << "service" << mixed << QStringList();
    }

    // Each text is followed by "upload" on the same socket: once that came, the text was handled.
    void messages()
    {
        QFETCH(QString, origin);
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        Recorder recorder(WSNotice::instance());
        QWebSocket client(originFor(origin));
        const QString key = origin == QLatin1String("qrc:") ? WSNotice::instance()->pageKey() : QString();
        QVERIFY(connectClient(client, port, key));
        logcapture::clear();
        client.sendTextMessage(text);
        client.sendTextMessage(QStringLiteral("upload"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.count(QStringLiteral("upload")), expected.count("upload") + 1, 20000);
        QCOMPARE(recorder.events.takeLast(), QStringLiteral("upload"));
        QCOMPARE(recorder.events, expected);
        QCOMPARE(logcapture::count(QStringLiteral("Message received")), 2);
        QCOMPARE(logcapture::count(text), 0);
    }

    void locationFieldsSurvive()
    {
        Recorder recorder(WSNotice::instance());
        QWebSocket client(QStringLiteral("qrc:"));
        QVERIFY(connectOwnPage(client));
        client.sendTextMessage(asJsonString(mapLocation()));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 1, 20000);
        const QJsonObject object = QJsonDocument::fromJson(recorder.events.first().mid(4).toUtf8()).object();
        QCOMPARE(object.value("street").toString(), QStringLiteral("长安街 \"东\" 段 \\ 北侧"));
        QCOMPARE(object.value("lng").toDouble(), 116.404);
        QCOMPARE(object.value("lat").toDouble(), 39.915);
        QCOMPARE(object.value("streetNumber").toString(), QStringLiteral("1号"));
    }

    void refusedOrigins_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("key");
        QTest::newRow("none") << QString() << QString();
        QTest::newRow("foreign") << QStringLiteral("https://elsewhere.example") << QString();
        QTest::newRow("null (file pages, sandboxed frames)") << QStringLiteral("null") << QString();
        QTest::newRow("file") << QStringLiteral("file://") << QString();
        QTest::newRow("the service's host over http") << QStringLiteral("http://127.0.0.1:18443") << QString();
        QTest::newRow("the service's host, another port") << QStringLiteral("https://127.0.0.1:18444") << QString();
        QTest::newRow("qrc with a host") << QStringLiteral("qrc://x") << QString();
        QTest::newRow("a qrc page without the key") << QStringLiteral("qrc:") << QString();
        QTest::newRow("a qrc page with another key") << QStringLiteral("qrc:") << QStringLiteral("0123456789abcdef");
        QTest::newRow("the key from another origin") << QStringLiteral("https://elsewhere.example") << QStringLiteral("own");
    }

    // Refused at the handshake or closed right after it: nothing stays and nothing is heard.
    void refusedOrigins()
    {
        QFETCH(QString, origin);
        QFETCH(QString, key);
        Recorder recorder(WSNotice::instance());
        QWebSocket client(origin);
        QSignalSpy gone(&client, &QWebSocket::disconnected);
        connect(&client, &QWebSocket::connected, &client, [&client] { client.sendTextMessage(QStringLiteral("update")); });
        client.open(serverAddress(port, key == QLatin1String("own") ? WSNotice::instance()->pageKey() : key));
        QVERIFY(gone.wait(20000));
        QTRY_VERIFY_WITH_TIMEOUT(WSNotice::instance()->findChildren<QWebSocket*>().isEmpty(), 20000);
        QVERIFY(recorder.events.isEmpty());
    }

    void oversizedMessageClosesTheConnection()
    {
        Recorder recorder(WSNotice::instance());
        QWebSocket client(QStringLiteral("qrc:"));
        QVERIFY(connectOwnPage(client));
        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        client.sendTextMessage(QStringLiteral("update") + QString(1024 * 1024, QLatin1Char('x')));
        QVERIFY(disconnected.wait(20000));
        QVERIFY(recorder.events.isEmpty());
    }

    // Eight programs hold connections; the map page, the ninth, still gets in at once: the holder idle longest
    // gives way, not one that spoke since.
    void longestIdleGivesWay()
    {
        Recorder recorder(WSNotice::instance());
        std::vector<std::unique_ptr<QWebSocket>> holders;
        std::vector<std::unique_ptr<QSignalSpy>> gone;
        for (int k = 0; k < WSNotice::maxConnections; ++k) {
            holders.push_back(std::make_unique<QWebSocket>(serviceOrigin));
            gone.push_back(std::make_unique<QSignalSpy>(holders.back().get(), &QWebSocket::disconnected));
            QVERIFY(connectClient(*holders.back(), port));
        }
        holders.front()->sendTextMessage(QStringLiteral("update"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList{"update"}, 20000);

        QWebSocket page(QStringLiteral("qrc:"));
        QVERIFY(connectOwnPage(page));
        QTRY_COMPARE_WITH_TIMEOUT(gone[1]->size(), 1, 20000);
        page.sendTextMessage(asJsonString(mapLocation()));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, 20000);
        QCOMPARE(recorder.events.last(), "gps:" + mapLocation());
        QCOMPARE(WSNotice::instance()->findChildren<QWebSocket*>().size(), WSNotice::maxConnections);
        for (std::size_t k = 0; k < holders.size(); ++k)
            QCOMPARE(holders[k]->state(), k == 1 ? QAbstractSocket::UnconnectedState : QAbstractSocket::ConnectedState);
    }

    // The map page, idle longest of all, is not pushed out by programs that come after it.
    void ownPageGivesWayLast()
    {
        Recorder recorder(WSNotice::instance());
        QWebSocket page(QStringLiteral("qrc:"));
        QVERIFY(connectOwnPage(page));
        std::vector<std::unique_ptr<QWebSocket>> holders;
        for (int k = 0; k < WSNotice::maxConnections; ++k) {
            holders.push_back(std::make_unique<QWebSocket>(serviceOrigin));
            QVERIFY(connectClient(*holders.back(), port));
        }
        QTRY_COMPARE_WITH_TIMEOUT(holders.front()->state(), QAbstractSocket::UnconnectedState, 20000);
        QCOMPARE(page.state(), QAbstractSocket::ConnectedState);
        page.sendTextMessage(asJsonString(mapLocation()));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList{"gps:" + mapLocation()}, 20000);
    }

    void listensOnLoopbackOnly()
    {
        const auto* server = WSNotice::instance()->findChild<QWebSocketServer*>();
        QVERIFY(server && server->isListening());
        QCOMPARE(server->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    }

    // The port taken: start says so in the log once and the object stays usable.
    void portInUse()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        WSNotice notice;
        logcapture::clear();
        QVERIFY(!notice.start(taken.serverPort()));
        QCOMPARE(notice.port(), quint16(0));
        QCOMPARE(logcapture::count(QStringLiteral("Failed to start server: ")), 1);
        const quint16 other = freePort();
        QVERIFY(notice.start(other));
        QCOMPARE(notice.port(), other);
        Recorder recorder(&notice);
        QWebSocket client(QStringLiteral("qrc:"));
        QVERIFY(connectOwnPage(client, &notice));
        client.sendTextMessage(QStringLiteral("upload"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList{"upload"}, 20000);
    }

    // A program holds the port when the server starts and lets go later: the server listens there within a few
    // seconds, and says so.
    void portFreedLaterIsTaken()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        const quint16 wanted = squatter.serverPort();
        WSNotice notice;
        QSignalSpy started(&notice, &WSNotice::started);
        QVERIFY(!notice.start(wanted));
        squatter.close();
        QVERIFY(started.wait(5000));
        QCOMPARE(started.first().first().value<quint16>(), wanted);
        QCOMPARE(notice.port(), wanted);
        Recorder recorder(&notice);
        QWebSocket client(QStringLiteral("qrc:"));
        QVERIFY(connectOwnPage(client, &notice));
        client.sendTextMessage(QStringLiteral("update"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList{"update"}, 20000);
    }
};

QTEST_GUILESS_MAIN(TestWSNotice)
#include "tst_wsnotice.moc"
