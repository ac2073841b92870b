// The local WebSocket server over real sockets: which texts become which signal from which origin, the
// origins it refuses, its limits on message size and connections, and a port that is taken.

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

// A client with the given Origin header (none when empty); true once the handshake was accepted.
bool connectClient(QWebSocket& client, quint16 port)
{
    QSignalSpy connected(&client, &QWebSocket::connected);
    QSignalSpy disconnected(&client, &QWebSocket::disconnected);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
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
        QVERIFY(connectClient(client, port));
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
        QVERIFY(connectClient(client, port));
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
        QTest::newRow("none") << QString();
        QTest::newRow("foreign") << QStringLiteral("https://elsewhere.example");
        QTest::newRow("null (file pages, sandboxed frames)") << QStringLiteral("null");
        QTest::newRow("file") << QStringLiteral("file://");
        QTest::newRow("the service's host over http") << QStringLiteral("http://127.0.0.1:18443");
        QTest::newRow("the service's host, another port") << QStringLiteral("https://127.0.0.1:18444");
        QTest::newRow("qrc with a host") << QStringLiteral("qrc://x");
    }

    void refusedOrigins()
    {
        QFETCH(QString, origin);
        Recorder recorder(WSNotice::instance());
        QWebSocket client(origin);
        QVERIFY(!connectClient(client, port));
        QVERIFY(WSNotice::instance()->findChildren<QWebSocket*>().isEmpty());
        QVERIFY(recorder.events.isEmpty());
    }

    void oversizedMessageClosesTheConnection()
    {
        Recorder recorder(WSNotice::instance());
        QWebSocket client(QStringLiteral("qrc:"));
        QVERIFY(connectClient(client, port));
        QSignalSpy disconnected(&client, &QWebSocket::disconnected);
        client.sendTextMessage(QStringLiteral("update") + QString(1024 * 1024, QLatin1Char('x')));
        QVERIFY(disconnected.wait(20000));
        QVERIFY(recorder.events.isEmpty());
    }

    // Past the cap a new client is closed at once; a freed place takes a new one.
    void connectionsCapped()
    {
        std::vector<std::unique_ptr<QWebSocket>> clients;
        for (int k = 0; k < WSNotice::maxConnections; ++k) {
            clients.push_back(std::make_unique<QWebSocket>(QStringLiteral("qrc:")));
            QVERIFY(connectClient(*clients.back(), port));
        }
        QWebSocket extra(QStringLiteral("qrc:"));
        QSignalSpy extraGone(&extra, &QWebSocket::disconnected);
        extra.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
        QVERIFY(extraGone.wait(20000));
        clients.front()->close();
        QTRY_COMPARE_WITH_TIMEOUT(WSNotice::instance()->findChildren<QWebSocket*>().size(),
                                  WSNotice::maxConnections - 1, 20000);
        Recorder recorder(WSNotice::instance());
        QWebSocket next(QStringLiteral("qrc:"));
        QVERIFY(connectClient(next, port));
        next.sendTextMessage(QStringLiteral("update"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList{"update"}, 20000);
    }

    void listensOnLoopbackOnly()
    {
        const auto* server = WSNotice::instance()->findChild<QWebSocketServer*>();
        QVERIFY(server && server->isListening());
        QCOMPARE(server->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    }

    // The port taken: start says so in the log and the object stays usable.
    void portInUse()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
        WSNotice notice;
        logcapture::clear();
        QVERIFY(!notice.start(taken.serverPort()));
        QCOMPARE(logcapture::count(QStringLiteral("Failed to start server: ")), 1);
        const quint16 other = freePort();
        QVERIFY(notice.start(other));
        Recorder recorder(&notice);
        QWebSocket client(QStringLiteral("qrc:"));
        QVERIFY(connectClient(client, other));
        client.sendTextMessage(QStringLiteral("upload"));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList{"upload"}, 20000);
    }
};

QTEST_GUILESS_MAIN(TestWSNotice)
#include "tst_wsnotice.moc"
