// The embedded shop view with the test service's pages: the overlay until the page asks for its list, the
// refresh handshake, direct loads, and the end of the page.

#include "gltestmain.h"
#include "logcapture.h"
#include "pageaddress.h"
#include "sanitizerwaits.h"
#include "loadingwidget.h"
#include "mywebview.h"
#include "sitefixture.h"
#include "visualcheck.h"
#include "webbridge.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QWebEngineView>

namespace {

// Loads the test service's pages in the shop view and compares two sides: the widgets' visibility
// and signals in the client, and what the page reports back to the site fixture. A test hands over
// the device list and the refresh flag before it loads an address, because the page may ask for
// its list as soon as it runs. Reports are looked up by kind and by page, and payPage names the
// page most tests load. init() resets the fixture before each test, which the exact report counts
// rely on.
const QString payPage = QStringLiteral("/#/PC-Pay");

// Reads the token at the time of the call, so the fixture must have been reset before. The token
// is appended after arg(), so a percent sign in it cannot be taken for a place marker. It goes in
// unescaped; a token with reserved characters needs addressValue(), as in
// loggedAddressesMaskTheToken().
QString payAddress(int qtActive)
{
    return BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=%1&token=").arg(qtActive) + loginToken();
}

} // namespace

class TestMyWebView : public QObject {
    Q_OBJECT
    SiteFixture site;

private slots:
    void initTestCase() { QVERIFY(site.start()); }
    void init() { site.reset(); }

    void theHandshakeReloadsOnceAndSendsInit()
    {
        MyWebView shop(nullptr);
        shop.resize(900, 600);
        shop.show();
        const QJsonArray devices{QJsonObject{{QStringLiteral("DevicesID"), QStringLiteral("D1")}, {QStringLiteral("Name"), QStringLiteral("云手机 1")}}};
        shop.sendDevList(devices);
        shop.setRefresh(true);
        shop.gotoUrl(payAddress(1));
        // Checked before the event loop runs again: gotoUrl() itself puts the overlay up and hides
        // the page.
        QVERIFY(shop.loadingOverlay()->isVisible());
        QVERIFY(!shop.webView()->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(shop.webView()->isVisible(), pageLoadWaitMs);
        QVERIFY(!shop.loadingOverlay()->isVisible());
        // The first announcement reloaded the page; the reloaded page's announcement revealed it.
        QVERIFY(site.waitReports(QStringLiteral("devices"), payPage, 2));
        // waitReports() has waited for the second announcement; the exact counts then show one
        // reload, where a refresh flag that stayed set would have caused more.
        QCOMPARE(site.reports(QStringLiteral("load"), payPage).size(), 2);
        QCOMPARE(site.reports(QStringLiteral("devices"), payPage).size(), 2);
        QCOMPARE(site.reports(QStringLiteral("devices"), payPage).last().data.toArray(), devices);
        const SiteFixture::Report load = site.reports(QStringLiteral("load"), payPage).first();
        QCOMPARE(load.data.toObject().value(QStringLiteral("qtActive")).toString(), QStringLiteral("1"));
        QCOMPARE(load.data.toObject().value(QStringLiteral("token")).toString(), loginToken());
        // payAddress() has no "t", so gotoUrl() added it to the address.
        QVERIFY(!load.data.toObject().value(QStringLiteral("t")).toString().isEmpty());

        // notifyWeb() reaches the page as the message "init".
        shop.notifyWeb();
        QVERIFY(site.waitReports(QStringLiteral("message"), payPage, 1));
        QVERIFY(!site.reports(QStringLiteral("message"), payPage).isEmpty());
        QCOMPARE(site.reports(QStringLiteral("message"), payPage).last().data.toString(), QStringLiteral("init"));
        keepShopPicture(shop);
    }

    void aDirectLoadShowsThePageAtOnce()
    {
        MyWebView shop(nullptr);
        shop.resize(900, 600);
        shop.show();
        // An empty list must still reach the page, as an empty array; the devices report below
        // shows that it does.
        shop.sendDevList({});
        shop.setRefresh(false);
        shop.gotoUrlDirectly(payAddress(0));
        // No waiting here: unlike gotoUrl(), the direct load does not hide the page until it
        // announces itself.
        QVERIFY(shop.webView()->isVisible());
        QVERIFY(!shop.loadingOverlay()->isVisible());
        QVERIFY(site.waitReports(QStringLiteral("devices"), payPage, 1));
        QCOMPARE(site.reports(QStringLiteral("devices"), payPage).first().data.toArray(), QJsonArray());
        QVERIFY(shop.webView()->url().toString().contains(QStringLiteral("&t=")));
    }

    void homePageOnlyForTheExactHomeAndForCloseWindow_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("emitted");
        // The address has to match as a whole. "/static/home.html#/share" starts with the home
        // address and still must not emit homePage.
        QTest::newRow("the home page") << "/static/home.html#/" << 1;
        QTest::newRow("anything after it") << "/static/home.html#/share" << 0;
        QTest::newRow("another page") << "/#/PC-history/?token=x" << 0;
    }

    void homePageOnlyForTheExactHomeAndForCloseWindow()
    {
        QFETCH(QString, address);
        QFETCH(int, emitted);
        MyWebView shop(nullptr);
        QSignalSpy home(&shop, &MyWebView::homePage);
        // Calls the slot directly, so the rule is tested on the address alone, without loading a
        // page.
        shop.onUrlChanged(QUrl(BASE_URL + address));
        QCOMPARE(home.size(), emitted);
    }

    void thePagesButtonsEndIt()
    {
        MyWebView shop(nullptr);
        shop.show();
        QSignalSpy home(&shop, &MyWebView::homePage);
        shop.gotoUrlDirectly(payAddress(0));
        // The devices report proves that the page's script runs and has reached the client, so the
        // clicks below find working buttons.
        QVERIFY(site.waitReports(QStringLiteral("devices"), payPage, 1));
        SiteFixture::click(shop.webView()->page(), QStringLiteral("close"));
        // The counts add up: "close" emits homePage once, and "home" brings the second signal by
        // taking the view to the home address.
        QTRY_COMPARE_WITH_TIMEOUT(home.size(), 1, pageLoadWaitMs);
        SiteFixture::click(shop.webView()->page(), QStringLiteral("home"));
        QTRY_COMPARE_WITH_TIMEOUT(home.size(), 2, pageLoadWaitMs);
        QCOMPARE(shop.webView()->url().toString(), serviceHomeAddress());
    }

    void loggedAddressesMaskTheToken()
    {
        // The "&" and "#" would cut the token short in an address if left unescaped, and "%2B"
        // would turn into "+" if it were decoded once too often. The page must report the token
        // back exactly as it is here.
        const QString token = QStringLiteral("secret%2B&x#y");
        site.reset(token);
        MyWebView shop(nullptr);
        logcapture::clear();
        // The handler is in place just for the call, as gotoUrl() logs the address before it
        // returns. The previous handler is back before the checks, since a failing check leaves
        // the function at once.
        const QtMessageHandler previous = qInstallMessageHandler(logcapture::handler);
        shop.gotoUrl(BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=0&token=") + addressValue(token));
        qInstallMessageHandler(previous);
        const QStringList lines = logcapture::lines().filter(QStringLiteral("url : "));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(!lines.first().contains(QStringLiteral("secret")), qPrintable(lines.first()));
        QVERIFY(site.waitReports(QStringLiteral("load"), payPage, 1));
        QCOMPARE(site.reports(QStringLiteral("load"), payPage).first().data.toObject().value(QStringLiteral("token")).toString(), token);
    }

private:
    void keepShopPicture(MyWebView& shop)
    {
        // Waits for the page to be painted, so that the kept picture shows its content. A failure
        // here returns from this helper alone, not from the calling test.
        QVERIFY(pagetools::waitUntilPainted(shop.webView(), pageLoadWaitMs));
        visualcheck::keepPicture(&shop, QStringLiteral("shop-view"));
    }
};

ORV_GL_TEST_MAIN(TestMyWebView)
#include "tst_mywebview.moc"
