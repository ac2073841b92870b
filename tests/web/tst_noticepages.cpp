// The local WebSocket server with real pages in Chromium: a page of the client's resources with and without the
// key the client hands its own pages, and the test service's page from its http and its https origin, each
// with the one or the other as the service origin.

#include "freeport.h"
#include "gltestmain.h"
#include "globals.h"
#include "servicepage.h"
#include "testservice.h"
#include "wsnotice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

namespace {

// The map page's message: its location object's text, sent as a JSON string.
const QString locationObject = QStringLiteral(
    "{\"type\":\"1\",\"lng\":121.4737,\"lat\":31.2304,\"province\":\"上海市\",\"city\":\"上海市\","
    "\"district\":\"黄浦区\",\"street\":\"南京东路 \\\"步行街\\\" \\\\ 东段\",\"streetNumber\":\"8号\"}");

QString asJsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

class TestNoticePages : public QObject {
    Q_OBJECT
    TestService service;
    quint16 port = 0;
    QStringList events;

    QString originOf(const QString& name) const
    {
        return name == QLatin1String("https") ? service.tlsBaseUrl() : service.baseUrl();
    }

    // The page that sends `texts`, loaded from the client's resource or from one of the service's origins.
    QUrl pageAddress(const QString& from, const QStringList& texts) const
    {
        QString query = QStringLiteral("?port=%1").arg(port);
        if (from == QLatin1String("qrc with the key"))
            query += QStringLiteral("&pageKey=") + WSNotice::instance()->pageKey();
        for (const QString& text : texts)
            query += QStringLiteral("&text=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
        const QString page = from.startsWith(QLatin1String("qrc")) ? QStringLiteral("qrc:/web/ws-send.html")
                                                          : originOf(from) + QStringLiteral("/pages/ws-send.html");
        return QUrl(page + query);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        port = freePort();
        WSNotice* notice = WSNotice::instance();
        QVERIFY(notice->start(port));
        connect(notice, &WSNotice::gpsChangedSig, this, [this](const QString& text) { events << "gps:" + text; });
        connect(notice, &WSNotice::uploadSig, this, [this] { events << QStringLiteral("upload"); });
        connect(notice, &WSNotice::updateSig, this, [this] { events << QStringLiteral("update"); });
    }

    void pages_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("serviceOrigin");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("expected");
        const QString location = asJsonString(locationObject);
        const QStringList all{location, QStringLiteral("update"), QStringLiteral("Upload")};
        const QStringList allFromOwnPage{"gps:" + locationObject, "update"};
        QTest::newRow("qrc page with the key") << "qrc with the key" << "https" << all << allFromOwnPage;
        QTest::newRow("qrc page without the key") << "qrc" << "https" << all << QStringList();
        QTest::newRow("https page of the service") << "https" << "https" << all << QStringList{"update"};
        QTest::newRow("http page of the service") << "http" << "http" << all << QStringList{"update"};
        QTest::newRow("http page, https service") << "http" << "https" << all << QStringList();
        QTest::newRow("https page, http service") << "https" << "http" << all << QStringList();
    }

    // Each page sends "upload" last: once that came (or the server closed the page's connection), its texts were
    // handled.
    void pages()
    {
        QFETCH(QString, from);
        QFETCH(QString, serviceOrigin);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, expected);
        setServiceOrigin(originOf(serviceOrigin));
        events.clear();
        std::unique_ptr<QWebEngineView> view(newServiceView(nullptr));
        view->load(pageAddress(from, texts << QStringLiteral("upload")));
        const QString outcome = expected.isEmpty() ? QStringLiteral("closed") : QStringLiteral("sent");
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), outcome, 30000);
        if (!expected.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(events.count(QStringLiteral("upload")), 1, 30000);
            QCOMPARE(events.takeLast(), QStringLiteral("upload"));
        }
        QCOMPARE(events, expected);
    }

    void locationFieldsIntact()
    {
        setServiceOrigin(service.tlsBaseUrl());
        events.clear();
        std::unique_ptr<QWebEngineView> view(newServiceView(nullptr));
        view->load(pageAddress(QStringLiteral("qrc with the key"), {asJsonString(locationObject)}));
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 30000);
        const QJsonObject object = QJsonDocument::fromJson(events.first().mid(4).toUtf8()).object();
        QCOMPARE(object.value("street").toString(), QStringLiteral("南京东路 \"步行街\" \\ 东段"));
        QCOMPARE(object.value("lng").toDouble(), 121.4737);
        QCOMPARE(object.value("district").toString(), QStringLiteral("黄浦区"));
    }
};

ORV_GL_TEST_MAIN(TestNoticePages)
#include "tst_noticepages.moc"
