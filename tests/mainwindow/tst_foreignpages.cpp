// A page of another site in one of the main window's bridged views, the announcement in the home popup, trying
// what a hostile page could: sending the view to the client's map page with a map library of its own, to a
// local file and to yet another origin, calling the bridge, and opening a socket to the local notice server.
// Each is refused, and nothing reaches the bridge, the clipboard, the notice server or the service (its
// journal). Also while the client loads a service page into the view showing it.

#include "freeport.h"
#include "gltestmain.h"
#include "appoptions.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "onlincontact.h"
#include "sitepages.h"
#include "webbridge.h"
#include "wsnotice.h"

#include <QClipboard>
#include <QJsonDocument>
#include <QLabel>
#include <QSignalSpy>
#include <QWebEngineView>
#include <QWebSocket>

using namespace mainwindowfixture;

namespace {

const QString hostilePage = QStringLiteral("/hostile");
const QString clipboardText = QStringLiteral("unverändert");
const QString noContent = QStringLiteral("/pages/no-content");
const QString slowServicePage = QStringLiteral("/pages/slow-disk.html");
// Titled "ready" once its channel is up, from its first script on; "no channel" when that script found none.
const QByteArray slowServiceHtml = R"html(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>云盘</title><script src="/static/qwebchannel.js"></script></head><body>
<script>
if (typeof qt !== 'undefined' && qt.webChannelTransport)
  new QWebChannel(qt.webChannelTransport, function () { document.title = 'ready'; });
else
  document.title = 'no channel';
</script></body></html>)html";

QString jsString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Every signal of a bridge, counted together.
struct BridgeSignals {
    QList<std::shared_ptr<QSignalSpy>> spies;

    explicit BridgeSignals(WebBridge* bridge)
    {
        spies << std::make_shared<QSignalSpy>(bridge, &WebBridge::batchRenameReceived)
              << std::make_shared<QSignalSpy>(bridge, &WebBridge::closeWindowRequested)
              << std::make_shared<QSignalSpy>(bridge, &WebBridge::webInitialSig)
              << std::make_shared<QSignalSpy>(bridge, &WebBridge::webLoaded)
              << std::make_shared<QSignalSpy>(bridge, &WebBridge::updateListSig)
              << std::make_shared<QSignalSpy>(bridge, &WebBridge::renewalDevice);
    }

    int count() const
    {
        int total = 0;
        for (const auto& spy : spies)
            total += spy->count();
        return total;
    }
};

} // namespace

class TestForeignPages : public QObject {
    Q_OBJECT
    Fixture fixture;
    QStringList noticeEvents;

    // What the hostile page reported under `event`, as JSON values.
    QList<QJsonValue> reports(const QString& event) const
    {
        QList<QJsonValue> found;
        for (const SitePages::PageReport& report : SitePages::pageReports(fixture.service)) {
            if (report.page == hostilePage && report.event == event)
                found << report.data;
        }
        return found;
    }

    // The window as the user has it, with the announcement opened from its label.
    std::unique_ptr<MainWindow> windowWithAnnouncement()
    {
        auto window = signedInWindow();
        window->resize(1400, 900);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        auto* speaker = window->findChild<QLabel*>(QStringLiteral("speakerLabel"), Qt::FindDirectChildrenOnly);
        QTest::mousePress(speaker, Qt::LeftButton, {}, QPoint(20, 18));
        QTest::mouseRelease(speaker, Qt::LeftButton, {}, QPoint(20, 18));
        if (!QTest::qWaitFor([this] { return !reports(QStringLiteral("load")).isEmpty(); }, 30000))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase()
    {
        fixture.start();
        qputenv("ORVANTA_SITE_URL", fixture.service.otherTlsBaseUrl().toUtf8()); // before the first use
        SitePages::serveHostileAnnouncement(fixture.service);
        AppOptions::instance().rb_main_float.set(true); // the window stays hidden until a test shows it
        WSNotice* notice = WSNotice::instance();
        QVERIFY(notice->start(freePort()));
        connect(notice, &WSNotice::gpsChangedSig, this, [this](const QString&) { noticeEvents << QStringLiteral("gps"); });
        connect(notice, &WSNotice::uploadSig, this, [this] { noticeEvents << QStringLiteral("upload"); });
        connect(notice, &WSNotice::updateSig, this, [this] { noticeEvents << QStringLiteral("update"); });
        qInstallMessageHandler(logcapture::handler);
    }

    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void init()
    {
        fixture.prepare();
        fixture.service.clearRequests();
        noticeEvents.clear();
        logcapture::clear();
        QGuiApplication::clipboard()->setText(clipboardText);
    }

    void attempts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("refused"); // the log line of a refused navigation; empty: none
        QTest::addColumn<QString>("report");  // else the page's report that ends the attempt, and its value
        QTest::addColumn<QString>("value");
        const QString port = QString::number(WSNotice::instance()->port());
        const QString secret = QDir::temp().absoluteFilePath(QStringLiteral("orvanta-secret.txt"));
        const QString elsewhere = fixture.service.baseUrl() + QStringLiteral("/pages/elsewhere.html");
        const QString byClient = QStringLiteral("navigation refused: ");
        QTest::newRow("the map page with a map library of its own")
            << "map" << port << byClient + "qrc:/resource/gpsweb/gpsindex.html" << "" << "";
        // Chromium itself keeps a web page from local files, before the view is asked.
        QTest::newRow("a local file") << "go" << QUrl::fromLocalFile(secret).toString()
                                      << "Not allowed to load local resource: " + QUrl::fromLocalFile(secret).toString()
                                      << "" << "";
        QTest::newRow("another origin") << "go" << elsewhere << byClient + elsewhere << "" << "";
        QTest::newRow("every slot of the bridge") << "bridge" << "" << "" << "channel" << "false";
        QTest::newRow("the notice server") << "socket" << port << "" << "socket" << "refused";
    }

    void attempts()
    {
        QFETCH(QString, name);
        QFETCH(QString, argument);
        QFETCH(QString, refused);
        QFETCH(QString, report);
        QFETCH(QString, value);
        const auto window = windowWithAnnouncement();
        QVERIFY(window);
        OnlinContact* popup = window->pagePopup();
        const QUrl shown = popup->webView()->url();
        QCOMPARE(shown.path(), QStringLiteral("/announcement.html"));
        BridgeSignals bridgeSignals(popup->webBridge());

        popup->webView()->page()->runJavaScript(
            QStringLiteral("window.attempt(%1, %2);").arg(jsString(name), jsString(argument)));
        if (refused.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(reports(report).size(), 1, 30000);
            QCOMPARE(reports(report).first().toVariant().toString(), value);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(logcapture::count(refused) > 0, 30000);
        }

        QCOMPARE(popup->webView()->url(), shown);
        QCOMPARE(bridgeSignals.count(), 0);
        QCOMPARE(popup->webBridge()->closeData(), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboardText);
        QVERIFY(noticeEvents.isEmpty());
        QVERIFY(WSNotice::instance()->findChildren<QWebSocket*>().isEmpty());
        for (const QString& path : {QStringLiteral("/pages/evil-map.js"), QStringLiteral("/pages/elsewhere.html")})
            QVERIFY2(fixture.service.requests(path).isEmpty(), qPrintable(path));
        QVERIFY(reports(QStringLiteral("devices")).isEmpty());
    }

    // The foreign page sends its view to the service's origin, which answers without content, so nothing commits
    // and the foreign page stays; then the client opens a service page in the view over a slow network. The
    // foreign page, trying the bridge all along, never has a channel; the service's page has it from its first
    // script on.
    void foreignPageGetsNoChannelWhileTheServiceLoads()
    {
        fixture.service.setRoute("GET", noContent, [](const ServiceRequest&) { return ServiceReply{204, {}, {}}; });
        fixture.service.setRoute("GET", slowServicePage, [](const ServiceRequest&) {
            ServiceReply reply{200, slowServiceHtml, "text/html; charset=utf-8"};
            reply.delayMs = 3000;
            return reply;
        });
        const auto window = windowWithAnnouncement();
        QVERIFY(window);
        OnlinContact* popup = window->pagePopup();
        QWebEngineView* view = popup->webView();
        BridgeSignals bridgeSignals(popup->webBridge());

        QSignalSpy ended(view, &QWebEngineView::loadFinished);
        view->page()->runJavaScript(QStringLiteral("window.attempt('go', %1);").arg(jsString(BASE_URL + noContent)));
        QVERIFY(ended.wait(30000));
        QCOMPARE(fixture.service.requests(noContent).size(), 1);
        QCOMPARE(view->url().path(), QStringLiteral("/announcement.html"));

        view->page()->runJavaScript(QStringLiteral("setInterval(function () { window.attempt('bridge'); }, 100);"));
        QTRY_VERIFY_WITH_TIMEOUT(!reports(QStringLiteral("channel")).isEmpty(), 30000);
        const int triedBefore = reports(QStringLiteral("channel")).size();
        popup->openPhoneUrl(BASE_URL + slowServicePage, QStringLiteral("个人云盘"));
        QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("ready"), 60000);

        const QList<QJsonValue> tries = reports(QStringLiteral("channel"));
        QVERIFY2(tries.size() > triedBefore + 3, "the foreign page kept trying while the service's page loaded");
        for (const QJsonValue& transport : tries)
            QCOMPARE(transport.toVariant().toString(), QStringLiteral("false"));
        QVERIFY(reports(QStringLiteral("devices")).isEmpty());
        QCOMPARE(bridgeSignals.count(), 0);
        QCOMPARE(popup->webBridge()->closeData(), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboardText);
    }
};

ORV_GL_TEST_MAIN(TestForeignPages)
#include "tst_foreignpages.moc"
