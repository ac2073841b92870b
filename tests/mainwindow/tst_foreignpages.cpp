// A page of another site in one of the main window's bridged views, the announcement in the home popup, trying
// what a hostile page could: sending the view to the client's map page with a map library of its own, to a
// local file and to yet another origin, calling the bridge, and opening a socket to the local notice server.
// Each is refused, and nothing reaches the bridge, the clipboard, the notice server or the service (its
// journal).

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
};

ORV_GL_TEST_MAIN(TestForeignPages)
#include "tst_foreignpages.moc"
