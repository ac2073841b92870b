// The web popup with the test service's pages: its title decides what a return to the home page does, and the
// new-device opening reloads once without touching the stored address.

#include "gltestmain.h"
#include "mywebview.h"
#include "onlincontact.h"
#include "serviceuploads.h"
#include "sitefixture.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QSignalSpy>

#include <algorithm>
#include <QWebEngineView>

// Drives a real popup against a local test service and judges it from two sides: what the popup
// holds (titles, geometry, stored address, view address) and what the pages report back to the
// fixture. Loading is asynchronous, so a test opens an address, waits for the page's report and
// then acts or compares; an earlier comparison could still see the state before the load. One
// fixture with its service is shared by the whole class, and init() resets it before each test and
// each data row.
class TestOnlinContact : public QObject {
    Q_OBJECT
    SiteFixture site;

    // The login token goes on the end, so a route has to finish with an open "token=" item, as
    // "/#/PC-cloud/?token=" does. Further items such as "&device=D1,D2" are appended by the caller
    // after the token.
    static QString address(const QString& route) { return BASE_URL + route + loginToken(); }

private slots:
    void initTestCase()
    {
        // When initTestCase() fails, Qt Test runs none of the test functions, so no popup is
        // opened against a service that did not start.
        QVERIFY(site.start());
        // Both files are held before any popup opens: theCloudDiskListsTheHeldFiles() expects two
        // table cells and the first of these names in the page.
        site.service.uploads().markStored(QStringLiteral("游戏存档.zip"), QStringLiteral("0123456789abcdef0123456789abcdef"));
        site.service.uploads().markStored(QStringLiteral("截图.png"), QStringLiteral("fedcba9876543210fedcba9876543210"));
    }

    void init() { site.reset(); }

    // The route is what the popup loads, with the token item left open; the page is the same place
    // as the reports name it, without the query. homePage is the number of homePage signals
    // expected after the button is clicked.
    void theHomePageActsByTitle_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("reloads");
        QTest::addColumn<int>("homePage");
        QTest::newRow("cloud disk comes back") << "/#/PC-cloud/?token=" << "/#/PC-cloud" << "个人云盘" << "home" << true << 0;
        // The one row that expects the signal: the view stays on the home page and homePage is
        // emitted once.
        QTest::newRow("gift claim ends") << "/static/home.html#/gift-claim?isPC=1&token=" << "/static/home.html#/gift-claim"
                                         << "设备领取" << "claim" << false << 1;
        QTest::newRow("another title stays home") << "/static/home.html#/share?isPC=1&token=" << "/static/home.html#/share"
                                                  << "邀请返利" << "home" << false << 0;
    }

    void theHomePageActsByTitle()
    {
        QFETCH(QString, route);
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(bool, reloads);
        QFETCH(int, homePage);
        OnlinContact popup(nullptr);
        // The spy is there before the address is opened, so a signal sent during the opening is
        // counted too and would spoil the comparison at the end.
        QSignalSpy home(&popup, &OnlinContact::homePage);
        popup.openPhoneUrl(address(route), title);
        popup.resize(1024, 670);
        QCOMPARE(popup.windowTitle(), title);
        QCOMPARE(popup.titleBar()->titleText, title);
        QVERIFY(popup.isVisible());
        // isVisible() says nothing about the document, so the click below waits for the page's own
        // report.
        QVERIFY(site.waitReports(QStringLiteral("devices"), page, 1));
        // The opening may have produced more than one load report, so the return is measured
        // against this count: with 2 reports so far, the branch below waits for 3.
        const int loads = site.reports(QStringLiteral("load"), page).size();

        SiteFixture::click(popup.webView()->page(), button);
        QVERIFY(site.waitReports(QStringLiteral("load"), QStringLiteral("/static/home.html#/"), 1));
        if (reloads) {
            QVERIFY(site.waitReports(QStringLiteral("load"), page, loads + 1));
            // The report was matched by the page's name, which has no query; this compares the
            // whole address, token included.
            QTRY_COMPARE_WITH_TIMEOUT(popup.webView()->url().toString(), address(route), 20000);
        } else {
            // The page's report may come before the view hears of its new address.
            QTRY_COMPARE_WITH_TIMEOUT(popup.webView()->url().toString(), serviceHomeAddress(), 20000);
            // An expected 0 passes at once, while an expected 1 may still be on its way when the
            // address has already changed.
            QTRY_COMPARE_WITH_TIMEOUT(home.size(), homePage, 20000);
        }
        // The reloading row has not compared the signal count yet, so its 0 is checked here.
        QCOMPARE(home.size(), homePage);
        QCOMPARE(popup.storedUrl(), address(route));
    }

    void theCloudDiskListsTheHeldFiles()
    {
        OnlinContact popup(nullptr);
        popup.openPhoneUrl(address(QStringLiteral("/#/PC-cloud/?token=")), QStringLiteral("个人云盘"));
        popup.resize(1024, 670);
        // The document can be unfinished when the popup opens, so the cell count is polled. The
        // file name below is read once, after the count has come right.
        QTRY_COMPARE_WITH_TIMEOUT(pagetools::evaluate(popup.webView()->page(), QStringLiteral("document.querySelectorAll('td').length")).toInt(), 2, 20000);
        QCOMPARE(pagetools::evaluate(popup.webView()->page(), QStringLiteral("document.body.innerText.indexOf('游戏存档.zip') >= 0")).toBool(), true);
        // Painting lags behind the document; a picture taken before the view has drawn could show
        // an empty page.
        QVERIFY(pagetools::waitUntilPainted(popup.webView(), 20000));
        VERIFY_LOOKS_RIGHT(&popup);
        visualcheck::keepPicture(&popup, QStringLiteral("popup-cloud-disk"));
    }

    void myOpenPhoneUrlReloadsOnceAndKeepsTheStoredAddress()
    {
        OnlinContact popup(nullptr);
        const QString history = address(QStringLiteral("/#/PC-history/?token="));
        QSignalSpy finished(popup.webView(), &QWebEngineView::loadFinished);
        // loadFinished carries a success flag, and a load that is replaced by another can end with
        // false. One true among the signals is therefore what counts, not how many there are.
        popup.openPhoneUrl(history, QStringLiteral("消费记录"));
        // Both loads of the opening are over (a late one would take the popup back to this page).
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(), [](const QList<QVariant>& args) { return args.at(0).toBool(); }), 20000);
        popup.resize(900, 600);
        popup.move(40, 50);
        // Taken after the resize and the move, so that the comparison further down shows whether
        // the second opening changed the size or the position.
        const QRect placed = popup.geometry();

        const QString newDevice = address(QStringLiteral("/#/new-machine?token=")) + QStringLiteral("&device=D1,D2");
        popup.myOpenPhoneUrl(newDevice, QStringLiteral("一键新机"));
        QCOMPARE(popup.windowTitle(), QStringLiteral("一键新机"));
        QCOMPARE(popup.titleBar()->titleText, QStringLiteral("一键新机"));
        // The opening and its one reload make two reports. The wait comes before the address and
        // the report's data are read, and the data is taken from the last report.
        QVERIFY(site.waitReports(QStringLiteral("load"), QStringLiteral("/#/new-machine"), 2));
        QCOMPARE(popup.webView()->url().toString(), newDevice);
        QCOMPARE(popup.storedUrl(), history);
        QCOMPARE(popup.geometry(), placed);
        const SiteFixture::Report load = site.reports(QStringLiteral("load"), QStringLiteral("/#/new-machine")).last();
        QCOMPARE(load.data.toObject().value(QStringLiteral("device")).toString(), QStringLiteral("D1,D2"));
    }

    // The product site's announcement comes over TLS, verified against the extra CA.
    void theAnnouncementLoadsOverHttps()
    {
        // Set before the popup exists, so that the variable is in place for its construction as
        // well as for its first connection.
        qputenv("ORVANTA_CA_FILE", site.service.caFile().toUtf8());
        OnlinContact popup(nullptr);
        popup.openPhoneUrl(site.service.tlsBaseUrl() + QStringLiteral("/announcement.html"), QStringLiteral("系统公告"));
        popup.resize(1024, 670);
        QVERIFY(site.waitReports(QStringLiteral("devices"), QStringLiteral("/announcement.html#/"), 1));
        const QList<ServiceRequest> served = site.service.requests(QStringLiteral("/announcement.html"));
        // A failed QVERIFY leaves the test, so first() below is not reached with an empty list.
        // The service's own record is used because the page's report does not say how the document
        // was fetched.
        QVERIFY(!served.isEmpty());
        QVERIFY(served.first().tls);
        QTRY_VERIFY_WITH_TIMEOUT(pagetools::evaluate(popup.webView()->page(), QStringLiteral("document.title")).toString() == QStringLiteral("系统公告"), 20000);
        qunsetenv("ORVANTA_CA_FILE");
    }

    void openOnlineKeepsTheCaption()
    {
        OnlinContact popup(nullptr);
        const QString caption = popup.windowTitle();
        // Fixes the caption a new popup starts with. Comparing it again after openOnline() shows
        // that this way of opening sets no title, while openPhoneUrl() takes one from its caller.
        QCOMPARE(caption, QStringLiteral("客服在线时间:周一至周日全天24小时为您的服务保驾护航"));
        const QString contact = BASE_URL + QStringLiteral("/static/kf.html?uid=1001&tel=tester");
        popup.openOnline(contact);
        QVERIFY(popup.isVisible());
        QCOMPARE(popup.windowTitle(), caption);
        QCOMPARE(popup.storedUrl(), contact);
        QVERIFY(site.waitReports(QStringLiteral("load"), QStringLiteral("/static/kf.html#/"), 1));
        // The page hands back the tel item of its address, which shows that the query reached the
        // document.
        QCOMPARE(site.reports(QStringLiteral("load"), QStringLiteral("/static/kf.html#/")).first().data.toObject().value(QStringLiteral("tel")).toString(),
                 QStringLiteral("tester"));
    }
};

ORV_GL_TEST_MAIN(TestOnlinContact)
#include "tst_onlincontact.moc"
