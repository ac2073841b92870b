// The service's pages the main window opens, over a token and a user whose values need encoding: each button,
// navigation item, slot and menu entry against its place, address, title, size and tab; the shop view's
// variants and devices; the renewal's ids; the empty-selection toasts; the new-device page asked for by a
// secondary control window that then closes; the pages that lead back to the wall.

#include "gltestmain.h"
#include "controlwindowdialog.h"
#include "coverwidget2.h"
#include "devicemanager.h"
#include "exchangephone.h"
#include "fixnames.h"
#include "fixorders.h"
#include "loadingwidget.h"
#include "logcapture.h"
#include "login.h"
#include "mainwindowfixture.h"
#include "menuchoices.h"
#include "modaldriver.h"
#include "mywebview.h"
#include "navbutton.h"
#include "newphonedlg.h"
#include "onlincontact.h"
#include "pagetools.h"
#include "phone.h"
#include "servicedevices.h"
#include "setting.h"
#include "sitepages.h"
#include "sidenavigation.h"
#include "titlebar.h"
#include "visualcheck.h"
#include "webbridge.h"
#include "webdialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QWebEngineView>
#include <QWindow>

#include <atomic>

using namespace mainwindowfixture;

namespace {

// "&", "#", "%2B" and "+" must reach the pages as they are.
const QString token = QStringLiteral("tk&1#2%2B+z");
// The percent-encoded form of the token: "&" becomes %26, "#" %23, "+" %2B, and the literal "%"
// %25, so the token's own text "%2B" turns into "%252B". Encoding it only once matters: a page
// that decodes once gets "%2B" back and not "+".
const QString encodedToken = QStringLiteral("tk%261%232%252B%2Bz");
const QString name2 = QStringLiteral("kf &#9");
// The same for the name: the space becomes %20, "&" %26 and "#" %23. Both pairs are written out by
// hand so that the tests compare with fixed text and not with the result of another encoder.
const QString encodedName2 = QStringLiteral("kf%20%26%239");
// The number also stands as plain text in the help and customer service addresses of
// pagesOpenInTheirPlaces_data, so a change here has to be made there too.
constexpr int uid = 1001;
// Rows 0 to 2 stay as addRows makes them and serve as the ordinary phones. The last two indexes
// are given their special state in initTestCase and must stay below this count.
constexpr int rowCount = 5;
constexpr int exchangingRow = 3; // status 0x20
constexpr int premiumRow = 4;    // product type 3

// Read anew for each answer of userInfoReply and switched by giftClaimedAlreadyOpensTheShop. Being
// atomic, it may be read on whatever thread answers the request while the test writes it.
std::atomic_bool claimFree{true};

// The flag is taken at the time of the request, so the window learns of a changed value only with
// its next refresh of the user's information.
ServiceReply userInfoReply(const ServiceRequest&)
{
    const QJsonObject balance{{QStringLiteral("Money"), 1.5}, {QStringLiteral("ClaimFreeProduct"), claimFree.load()}};
    return ServiceReply::json(QString(), QJsonObject{{QStringLiteral("Name2"), name2},
                                                     {QStringLiteral("UID"), uid},
                                                     {QStringLiteral("Balance"), balance}});
}

// The token stays the one to encode through every refresh.
ServiceReply sameToken(const ServiceRequest&)
{
    // The body is put together by hand to have the token at the top level of the JSON, as
    // {"token": ...}, where userInfoReply passes a message and a data object to
    // ServiceReply::json.
    ServiceReply reply;
    reply.body = QJsonDocument(QJsonObject{{QStringLiteral("token"), token}}).toJson(QJsonDocument::Compact);
    return reply;
}

// Travels through the data table as an int, since the column is declared so, and is cast back in
// the switch of pagesOpenInTheirPlaces.
enum Place { Nowhere, HomePopup, ContactPopup, Shop, Channel, Settings };

QString fullyEncoded(const QWebEngineView* view)
{
    // The default form of toString would show the %20 of the user's name as a space, and an
    // address with the wrong encoding could look equal to the right one.
    return view->url().toString(QUrl::FullyEncoded);
}

// The devices a page gets from its bridge: each one's id and name under `nameKey`.
QStringList handedOver(WebBridge* bridge, const QString& nameKey)
{
    // An answer that is no JSON array gives an empty list, which batchPages takes as "not there
    // yet". Keys are case-sensitive: with "name" instead of "Name" the entry would read "id=" with
    // nothing after it.
    QStringList devices;
    for (const QJsonValue& device : QJsonDocument::fromJson(bridge->getDeviceList(0).toUtf8()).array())
        devices << device[QLatin1String("DevicesID")].toString() + QLatin1Char('=') + device[nameKey].toString();
    return devices;
}

} // namespace

// All tests share one signed-in window, set up once; init puts its tabs, popups and selection back
// before each data row. What the tests change on the service or in the phones, such as the models
// of rows 0 and 1 or the checked row 2, is not undone.
class TestMainWindowPages : public QObject {
    Q_OBJECT
    Fixture f;
    // Declared after the fixture, so that even without cleanupTestCase the window is destroyed
    // before the service it talks to.
    std::unique_ptr<MainWindow> window;
    // In the order of the service's rows, so the row constants above and the numbers in the tests
    // index it directly.
    QStringList ids;

    // Index 0 is the wall, 1 the shop view and 2 the view that the 激活码 navigation item brings up.
    QTabWidget* tabs() { return window->findChild<QTabWidget*>(QStringLiteral("tabWidget")); }
    QString shopUrl() { return fullyEncoded(window->shopWebView()->webView()); }
    // Row numbers start at 0 and the names at 1: row 2 is "云手机 3". It has to agree with the names
    // addRows gives.
    QString nameOf(int row) { return QStringLiteral("云手机 %1").arg(row + 1); }

    void select(const QList<int>& rows)
    {
        // Every row is cleared first, so afterwards exactly the given rows are selected; an empty
        // list clears the selection. The rows are then selected in the order given, which lets a
        // test select them against the registry's order.
        for (int i = 0; i < rowCount; ++i)
            listRow(ids.at(i))->pSetSelected(false);
        for (int row : rows)
            listRow(ids.at(row))->pSetSelected(true);
    }

    NavButton* navButton(const QString& text)
    {
        // The text must match exactly. Null when no button has it: trigger checks for that, the
        // other callers use the result directly and so rely on the item being there.
        for (NavButton* button : window->findChildren<NavButton*>()) {
            if (button->text() == text)
                return button;
        }
        return nullptr;
    }

    // What the pages of route `page` reported of `event` since the journal was cleared, in order.
    QList<QJsonValue> reports(const QString& event, const QString& page = QStringLiteral("/#/PC-Pay"))
    {
        // Both the event and the route have to match, because several pages of the window may
        // report to the same journal. Callers clear the journal with clearRequests before the
        // action whose reports they count.
        QList<QJsonValue> found;
        for (const SitePages::PageReport& report : SitePages::pageReports(f.service)) {
            if (report.event == event && report.page == page)
                found << report.data;
        }
        return found;
    }

    // Does what the user would do, described as "kind:name": a slot of the window, a push button
    // by object name, a navigation item by its text, or the cover of the wall, which needs no name
    // ("cover:"). A failed check in here leaves only this function, and the calling test goes on
    // to its own checks.
    void trigger(const QString& how)
    {
        // "button:pushButton_help" splits into "button" and "pushButton_help". The name is all
        // that follows the first colon, so it may hold colons itself.
        const QString kind = how.section(QLatin1Char(':'), 0, 0);
        const QString name = how.section(QLatin1Char(':'), 1);
        if (kind == QLatin1String("slot")) {
            QVERIFY(QMetaObject::invokeMethod(window.get(), name.toLatin1().constData()));
        } else if (kind == QLatin1String("button")) {
            window->findChild<QPushButton*>(name)->click();
        } else if (kind == QLatin1String("nav")) {
            NavButton* button = navButton(name);
            QVERIFY(button);
            // A real mouse press and release, unlike click() above, so the item has to be on
            // screen to take it.
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (kind == QLatin1String("cover")) {
            QVERIFY(QMetaObject::invokeMethod(window->findChild<CoverWidget2*>(), "clicked"));
        }
    }

    // Runs `command`, closing the modal box or dialog it shows; the texts of that window's labels.
    QString modalTexts(const std::function<void()>& command)
    {
        // Stays empty when the command shows no modal window, which is how emptySelections tells
        // silence from a toast. Otherwise it is the window's title followed by each label's text
        // after a "|", as in "提示|...".
        QString seen;
        QObject driving; // the driver stops with the command
        onModal(&driving, [&seen](QWidget* modal) {
            seen = modal->windowTitle();
            for (const QLabel* label : modal->findChildren<QLabel*>())
                seen += QLatin1Char('|') + label->text();
            // Ends the modal window's event loop; until then the command below does not return.
            modal->close();
        });
        command();
        return seen;
    }

    // Puts the window's places into a state in which any page the next step opens shows as a
    // change. It runs before each data row, and renewalTakesTheSelectionInRegistryOrder calls it
    // once more between its two halves.
    void resetPlaces()
    {
        select({});
        // The size is one that no page of the home popup asks for, so a row that expects 1024 x
        // 670 or 378 x 741 passes only if opening the page has set it. The customer service row
        // expects these 500 x 400 to be left alone.
        for (OnlinContact* popup : {window->pagePopup(), window->contactPopup()}) {
            popup->hide();
            popup->resize(500, 400);
        }
        window->exchangePage()->hide();
        window->findChild<Setting*>()->hide();
        // Two rows in succession expect the same 激活码 address; without the blank page the second
        // would pass on what the first had loaded.
        window->channelWebView()->setUrl(QUrl(QStringLiteral("about:blank")));
        // Until the blank document is there: a next shop address that differs from the last only after "#" would
        // otherwise reach the old document as a change of its hash while the view's address already reads
        // about:blank, and its page would be given no devices.
        QWebEngineView* shop = window->shopWebView()->webView();
        shop->setUrl(QUrl(QStringLiteral("about:blank")));
        // Asks the document itself for its address, not the view, whose url() already changes when
        // the load is only requested.
        QTRY_COMPARE_WITH_TIMEOUT(pagetools::evaluate(shop->page(), QStringLiteral("location.href")).toString(),
                                  QStringLiteral("about:blank"), 20000);
        tabs()->setCurrentIndex(0);
    }

private slots:
    // The routes and the token are in place before the window signs in, because signing in already
    // asks for the user's information and may refresh the token. The rows get their special state
    // before that too, so the first device list the window receives has it.
    void initTestCase()
    {
        f.start();
        f.service.setValidToken(token);
        f.service.setRoute("POST", QStringLiteral("/api/user/GetInfo"), userInfoReply);
        f.service.setRoute("GET", QStringLiteral("/api/refreshToken"), sameToken);
        ServiceDevices& devices = f.service.devices();
        devices.addRows(rowCount);
        ids = devices.ids();
        devices.setStatus(ids.at(exchangingRow), 0x20);
        // toObject() gives a copy, so the changed product type reaches the service only when the
        // row is handed back, under the same DevicesID. The ids were read before this and keep
        // their five entries.
        QJsonObject premium = devices.rows().at(premiumRow).toObject();
        premium.insert(QStringLiteral("ProductType"), 3);
        devices.addRow(premium);

        f.prepare();
        window = signedInWindow();
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The checks below dereference the result of deviceById, so the phones must be in the
        // registry first.
        waitForRows(ids);
        // The help and customer service addresses are built from this name; a test that started
        // before it arrived would see them without it.
        QTRY_COMPARE(userInfo().Name2, name2);
        QTRY_VERIFY(MainWindow::deviceById(ids.at(exchangingRow))->getDeviceState() & 0x20);
        QTRY_COMPARE(MainWindow::deviceById(ids.at(premiumRow))->getProductType(), 3);
    }

    // Runs before every data row, not just once for each test function.
    void init() { resetPlaces(); }

    // The window goes while the fixture and its service are still there, not later with the
    // members of the test object.
    void cleanupTestCase() { window.reset(); }

    // In each row, title and size are looked at only for the two popups, the address for all
    // places but the settings; the other columns are left empty there. The tab is the index
    // expected right after the action.
    void pagesOpenInTheirPlaces_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("place");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("tab");

        // The user's name goes into shid and the user's number into shname, the reverse of what
        // the parameter names suggest.
        const QString help = BASE_URL + QStringLiteral("/static/help.html?shid=") + encodedName2 +
                             QStringLiteral("&shname=1001&shhead=/tp/kf.png");
        const QString transfer =
            BASE_URL + QStringLiteral("/static/home.html#/transfer-cloud-phone?isPC=1&token=") + encodedToken;
        const QString cloudDisk = BASE_URL + QStringLiteral("/#/PC-cloud/?token=") + encodedToken;
        const QString code = BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=3&token=") + encodedToken;
        // Without the "&t=" that the shop view adds: its value differs from load to load, so the
        // test compares only what comes before it.
        const QString purchase = BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=0&token=") + encodedToken;
        const QString gift = BASE_URL + QStringLiteral("/static/home.html#/gift-claim?isPC=1&token=") + encodedToken;
        const QSize wide(1024, 670);
        const QSize narrow(378, 741);

        QTest::newRow("help slot") << "slot:showHelp" << int(HomePopup) << help << "使用教程" << wide << 0;
        QTest::newRow("常见问题 button") << "button:pushButton_help" << int(HomePopup) << help << "使用教程" << wide << 0;
        QTest::newRow("转移云手机 button") << "button:pushButton_transPhone" << int(HomePopup) << transfer
                                          << "转移云手机" << narrow << 0;
        // Despite its object name this button opens the same transfer page as
        // pushButton_transPhone.
        QTest::newRow("转移云手机 tool bar button") << "button:pushButton_discount" << int(HomePopup) << transfer
                                                   << "转移云手机" << narrow << 0;
        QTest::newRow("个人云盘 button") << "button:pushButton_pan" << int(HomePopup) << cloudDisk << "个人云盘"
                                        << wide << 0;
        QTest::newRow("个人云盘 item") << "nav:个人云盘" << int(HomePopup) << cloudDisk << "个人云盘" << wide << 0;
        QTest::newRow("邀请返利 item") << "nav:邀请返利" << int(HomePopup)
                                      << BASE_URL + QStringLiteral("/static/home.html#/share?isPC=1&token=") + encodedToken
                                      << "邀请返利" << narrow << 0;
        QTest::newRow("消费记录 item") << "nav:消费记录" << int(HomePopup)
                                      << BASE_URL + QStringLiteral("/#/PC-history/?token=") + encodedToken << "消费记录"
                                      << wide << 0;
        // The one page of this table that comes from the product site's origin and not from
        // BASE_URL; it gets no token.
        QTest::newRow("announcement") << "slot:showAnnouncement" << int(HomePopup)
                                      << productSiteOrigin() + QStringLiteral("/announcement.html") << "系统公告"
                                      << wide << 0;
        QTest::newRow("gift claim slot") << "slot:claimGift" << int(HomePopup) << gift << "设备领取" << narrow << 0;
        // Opens the gift page because claimFree is true here; with false the same click leads to
        // the shop, as giftClaimedAlreadyOpensTheShop checks.
        QTest::newRow("wall cover") << "cover:" << int(HomePopup) << gift << "设备领取" << narrow << 0;
        QTest::newRow("customer service") << "slot:showContact" << int(ContactPopup)
                                          << BASE_URL + QStringLiteral("/static/kf.html?uid=1001&tel=") + encodedName2
                                          << "客服在线时间:周一至周日全天24小时为您的服务保驾护航" << QSize(500, 400) << 0;
        // The button and the navigation item load the same address into the same view, but only
        // the item switches to tab 2; the button leaves the wall in front.
        QTest::newRow("激活码 button keeps the tab") << "button:pushButton_code" << int(Channel) << code << "" << QSize()
                                                    << 0;
        QTest::newRow("激活码 item") << "nav:激活码" << int(Channel) << code << "" << QSize() << 2;
        QTest::newRow("购买与续费 item") << "nav:购买与续费" << int(Shop) << purchase << "" << QSize() << 1;
        QTest::newRow("设置 item") << "nav:设置" << int(Settings) << "" << "" << QSize() << 0;
    }

    void pagesOpenInTheirPlaces()
    {
        QFETCH(QString, how);
        QFETCH(int, place);
        QFETCH(QString, address);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(int, tab);

        trigger(how);
        // Checked without waiting: the tab has to change within the action itself, whereas the
        // address of a view may follow later.
        QCOMPARE(tabs()->currentIndex(), tab);
        switch (Place(place)) {
        case HomePopup:
        case ContactPopup: {
            OnlinContact* popup = place == HomePopup ? window->pagePopup() : window->contactPopup();
            // The two popups are separate windows of the same class, so the one not meant is
            // checked to have stayed hidden.
            OnlinContact* other = place == HomePopup ? window->contactPopup() : window->pagePopup();
            QTRY_COMPARE(fullyEncoded(popup->webView()), address);
            // The popup keeps the address as text besides the view's own; both must have the
            // encoded form.
            QCOMPARE(popup->storedUrl(), address);
            QVERIFY(popup->isVisible());
            QVERIFY(!other->isVisible());
            QCOMPARE(popup->windowTitle(), title);
            QCOMPARE(popup->titleBar()->titleText, title);
            QCOMPARE(popup->size(), size);
            break;
        }
        case Shop:
            // The prefix ends with "&t=", which proves that the token is followed directly by the
            // time value, with no device parameter between them.
            QTRY_VERIFY2(shopUrl().startsWith(address + QStringLiteral("&t=")), qPrintable(shopUrl()));
            QVERIFY(window->findChild<NavButton*>() && navButton(QStringLiteral("购买与续费"))->isSelected());
            break;
        case Channel:
            QTRY_COMPARE(fullyEncoded(window->channelWebView()), address);
            break;
        case Settings:
            QVERIFY(window->findChild<Setting*>()->isVisible());
            break;
        case Nowhere:
            break;
        }
    }

    // The gift claim offered to a user who cannot claim one is the shop.
    void giftClaimedAlreadyOpensTheShop()
    {
        // Set before the refresh, as the reply reads it when the request comes in. The spy below
        // is created before the request as well, so that the answer cannot be missed.
        claimFree = false;
        Login* login = window->findChild<Login*>();
        QSignalSpy refreshed(&login->account(), &AccountSync::userInfoRefreshed);
        login->account().refreshUserInfo();
        QVERIFY(refreshed.wait(10000));
        trigger(QStringLiteral("cover:"));
        // Put back, and taken up by the window, before the outcome is checked: a failed check
        // leaves the function at once, and the later tests would then run with a user who can
        // claim nothing.
        claimFree = true;
        login->account().refreshUserInfo();
        QVERIFY(refreshed.wait(10000));
        QCOMPARE(tabs()->currentIndex(), 1);
        QVERIFY(!window->pagePopup()->isVisible());
        QTRY_VERIFY(shopUrl().startsWith(BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=0&token=") + encodedToken +
                                         QStringLiteral("&t=")));
    }

    // Two items share the home popup; a minimised popup comes back at the item's size.
    void navigationItemsShareTheHomePopup()
    {
        OnlinContact* popup = window->pagePopup();
        trigger(QStringLiteral("nav:邀请返利"));
        QTRY_VERIFY(fullyEncoded(popup->webView()).contains(QStringLiteral("#/share")));
        // Minimised and not hidden, since showing a minimised window again does not by itself
        // restore it. The first item's page is 378 x 741, so the 1024 x 670 checked below must
        // come from the second item.
        popup->showMinimized();
        QTRY_VERIFY(popup->isMinimized());
        trigger(QStringLiteral("nav:消费记录"));
        QTRY_VERIFY(!popup->isMinimized());
        QTRY_VERIFY(fullyEncoded(popup->webView()).contains(QStringLiteral("#/PC-history/")));
        QCOMPARE(popup->size(), QSize(1024, 670));
        QCOMPARE(popup->windowTitle(), QStringLiteral("消费记录"));
        QCOMPARE(tabs()->currentIndex(), 0);
    }

    // All rows run with phones 0 and 2 selected. The address names devices only when an id is
    // passed; whether the selection reaches the page through its bridge is a separate matter,
    // given by the last column.
    void shopVariants_data()
    {
        QTest::addColumn<bool>("isNav");
        QTest::addColumn<int>("qtActive");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("deviceKey"); // what follows the token, before "&t="
        QTest::addColumn<bool>("handshake");    // behind the overlay until the page has been reloaded
        QTest::addColumn<bool>("devices");      // the selected rows go to the page

        QTest::newRow("navigation: no devices") << true << 0 << QString() << QString() << false << false;
        QTest::newRow("wall cover") << false << 0 << QString() << QString() << false << true;
        QTest::newRow("upgrade of the selection") << false << 2 << QString() << QString() << true << true;
        QTest::newRow("renewal of two phones") << false << 1 << QStringLiteral("D1,D2")
                                               << QStringLiteral("&device=D1,D2") << true << true;
        // Each id is encoded by itself and the commas between them stay: "a&b,c#d" becomes
        // "a%26b,c%23d".
        QTest::newRow("an id to encode") << false << 1 << QStringLiteral("a&b,c#d")
                                         << QStringLiteral("&device=a%26b,c%23d") << true << true;
    }

    void shopVariants()
    {
        QFETCH(bool, isNav);
        QFETCH(int, qtActive);
        QFETCH(QString, id);
        QFETCH(QString, deviceKey);
        QFETCH(bool, handshake);
        QFETCH(bool, devices);

        select({0, 2});
        // From here the journal holds only what this row's page reports, which the counts and the
        // last list below rely on.
        f.service.clearRequests();
        logcapture::clear();
        // The handler is exchanged for this one call, so the counts below cover only what showShop
        // logs itself: one line with "url:", and the token in neither its plain nor its encoded
        // form.
        const QtMessageHandler previous = qInstallMessageHandler(logcapture::handler);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "showShop", Q_ARG(bool, isNav), Q_ARG(int, qtActive),
                                          Q_ARG(QString, id)));
        qInstallMessageHandler(previous);
        QCOMPARE(logcapture::count(QStringLiteral("url:")), 1);
        QCOMPARE(logcapture::count(encodedToken) + logcapture::count(token), 0);
        MyWebView* shop = window->shopWebView();
        QCOMPARE(tabs()->currentIndex(), 1);
        QVERIFY(navButton(QStringLiteral("购买与续费"))->isSelected());
        const QString expected = BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=") + QString::number(qtActive) +
                                 QStringLiteral("&token=") + encodedToken + deviceKey + QStringLiteral("&t=");
        QTRY_VERIFY2(shopUrl().startsWith(expected), qPrintable(shopUrl()));
        // A further "&" would mean another parameter after the time value, which has to be the
        // last.
        QVERIFY(!shopUrl().mid(expected.size()).contains(QLatin1Char('&')));
        // isVisibleTo asks whether the widget would show if the shop view did, so the answer does
        // not depend on the tab or the window around it. With a handshake the overlay covers the
        // page from the start; without one the page shows at once.
        QCOMPARE(shop->loadingOverlay()->isVisibleTo(shop), handshake);
        QCOMPARE(shop->webView()->isVisibleTo(shop), !handshake);

        // The page itself: the values as they were, its devices, and for the handshake a second load.
        QJsonObject values{{QStringLiteral("qtActive"), QString::number(qtActive)}, {QStringLiteral("token"), token}};
        if (!id.isEmpty())
            values.insert(QStringLiteral("device"), id);
        // One matching load report is enough. The time value is dropped because it cannot be
        // foreseen; the rest is compared as a whole, so a missing, additional or wrongly decoded
        // parameter fails. The expected token and ids are the plain ones, as the page must see
        // them after decoding.
        const auto loadedWithValues = [&] {
            for (const QJsonValue& load : reports(QStringLiteral("load"))) {
                QJsonObject seen = load.toObject();
                seen.remove(QStringLiteral("t"));
                if (seen == values)
                    return true;
            }
            return false;
        };
        // Until the page reports a list, none: an empty list passes only once the page sent it, so that the next
        // row does not start while this one's page is still loading.
        const auto lastDevices = [this] {
            // The last list counts, since the handshake loads the page twice and each load may
            // report one.
            const QList<QJsonValue> lists = reports(QStringLiteral("devices"));
            if (lists.isEmpty())
                return QStringList{QStringLiteral("(no list reported)")};
            QStringList sent;
            for (const QJsonValue& device : lists.constLast().toArray())
                sent << device[QLatin1String("DevicesID")].toString() + QLatin1Char('=') +
                            device[QLatin1String("Name")].toString();
            return sent;
        };
        // Rows 0 and 2 give the entries ending in "=云手机 1" and "=云手机 3", in the registry's order.
        const QStringList selected{ids.at(0) + QLatin1Char('=') + nameOf(0), ids.at(2) + QLatin1Char('=') + nameOf(2)};
        QTRY_COMPARE_WITH_TIMEOUT(lastDevices(), devices ? selected : QStringList(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(loadedWithValues(), 20000);
        if (handshake)
            QTRY_VERIFY_WITH_TIMEOUT(reports(QStringLiteral("load")).size() >= 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(shop->webView()->isVisibleTo(shop), 20000);
        QVERIFY(!shop->loadingOverlay()->isVisibleTo(shop));
        visualcheck::keepScreen(QStringLiteral("shop_") + QString::fromLatin1(QTest::currentDataTag()));
    }

    // The ids of the selected phones in the registry's order, whatever order they were selected in.
    void renewalTakesTheSelectionInRegistryOrder()
    {
        // Nothing is selected beforehand, as init has cleared it. The expected address has the ids
        // of rows 0, 1, 2, joined by commas that are not encoded.
        for (int row : {2, 0, 1})
            listRow(ids.at(row))->pSetSelected(true);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "showRenewal", Q_ARG(QString, QString())));
        QTRY_VERIFY2(shopUrl().contains(QStringLiteral("&device=") + ids.mid(0, 3).join(QLatin1Char(',')) +
                                        QStringLiteral("&t=")),
                     qPrintable(shopUrl()));
        QVERIFY(shopUrl().contains(QStringLiteral("qtActive=1&")));

        // Back to the first tab and the blank page, so that the second call, which must do
        // nothing, can be told from the first one's result.
        resetPlaces();
        // The id passed does not stand in for a selection: without selected phones it is ignored.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "showRenewal", Q_ARG(QString, ids.at(1))));
        QCOMPARE(tabs()->currentIndex(), 0); // nothing selected: nothing at all
        QCOMPARE(shopUrl(), QStringLiteral("about:blank"));
    }

    // An empty toast column means that no modal window may appear at all. The slots differ:
    // renumbering complains about an empty selection, renaming only when phones are selected but
    // none is left after the exchanging ones are taken out, and exchanging stays silent in both
    // cases.
    void emptySelections_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("toast");

        const QString renameFirst = QStringLiteral("请先选择要修改名称的设备");
        QTest::newRow("renumber, nothing selected") << "fixSn" << QList<int>() << renameFirst;
        QTest::newRow("rename, nothing selected") << "fixName" << QList<int>() << QString();
        QTest::newRow("rename, only a phone being exchanged") << "fixName" << QList<int>{exchangingRow} << renameFirst;
        QTest::newRow("exchange, nothing selected") << "exchangePhone" << QList<int>() << QString();
        QTest::newRow("exchange, only a phone being exchanged")
            << "exchangePhone" << QList<int>{exchangingRow} << QString();
    }

    void emptySelections()
    {
        QFETCH(QString, slot);
        QFETCH(QList<int>, selected);
        QFETCH(QString, toast);

        select(selected);
        const QString seen = modalTexts([this, slot] {
            // Called with its QString argument, because invokeMethod finds a method by name and
            // argument types; the other two slots are called without any.
            if (slot == QLatin1String("exchangePhone"))
                QMetaObject::invokeMethod(window.get(), "exchangePhone", Q_ARG(QString, QString()));
            else
                QMetaObject::invokeMethod(window.get(), slot.toLatin1().constData());
        });
        // A toast or dialog is modal: the call returns only once the driver has closed it.
        if (toast.isEmpty())
            QCOMPARE(seen, QString());
        else
            QVERIFY2(seen.startsWith(QStringLiteral("提示|")) && seen.contains(toast), qPrintable(seen));
        QVERIFY(!window->exchangePage()->isVisible());
    }

    // Each batch page gets the selected phones in its form, with the token in its address; the modal ones
    // are closed by the driver.
    void batchPages_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("nameKey");

        // The rename page reads the phone's name from the key "name", the other two pages from
        // "Name".
        QTest::newRow("rename") << "fixName" << "/#/PC-reName?token=" << "name";
        QTest::newRow("renumber") << "fixSn" << "/#/PC-reId?token=" << "Name";
        QTest::newRow("exchange") << "exchangePhone" << "/#/PC-rePhone?token=" << "Name";
    }

    void batchPages()
    {
        QFETCH(QString, slot);
        QFETCH(QString, route);
        QFETCH(QString, nameKey);

        // Selected out of order and with the phone being exchanged among them; the list expected
        // at the end is rows 0 and 1, in that order.
        select({1, exchangingRow, 0});
        const QString address = BASE_URL + route + encodedToken + QStringLiteral("&t=");
        // Declared outside the lambda because for the modal pages it is filled while the slot is
        // still running, and checked after it has returned.
        QStringList sent;
        QString seenUrl;
        // The list goes only to a committed document of the service: read it as the page does, once it is there.
        const auto read = [&](WebDialog* page) {
            seenUrl = fullyEncoded(page->webView());
            // The assignment is part of the condition, so the list is fetched again at each try
            // and the first one that is not empty stays in `sent`.
            QTRY_VERIFY_WITH_TIMEOUT(!(sent = handedOver(page->webBridge(), nameKey)).isEmpty(), 30000);
        };
        // The exchange page is not modal: the call returns at once and the page is read
        // afterwards. The other two block until they are closed, so they have to be read from the
        // driver while they are open.
        if (slot == QLatin1String("exchangePhone")) {
            QVERIFY(QMetaObject::invokeMethod(window.get(), "exchangePhone", Q_ARG(QString, QString())));
            QVERIFY(window->exchangePage()->isVisible());
            QVERIFY(!window->exchangePage()->isModal());
            read(window->exchangePage());
        } else {
            QObject driving;
            onModal(&driving, [&](QWidget* modal) {
                auto* page = qobject_cast<WebDialog*>(modal);
                QVERIFY(page);
                read(page);
                // Without this the invokeMethod below would not return.
                page->close();
            });
            QVERIFY(QMetaObject::invokeMethod(window.get(), slot.toLatin1().constData()));
        }
        QVERIFY2(seenUrl.startsWith(address), qPrintable(seenUrl));
        // The phone being exchanged is left out.
        QCOMPARE(sent, (QStringList{ids.at(0) + QLatin1Char('=') + nameOf(0), ids.at(1) + QLatin1Char('=') + nameOf(1)}));
    }

    // The menu entries that open pages, each chosen in the menu built for its case.
    void menuEntries_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("row");      // the right-clicked phone
        QTest::addColumn<QString>("opens"); // shop address part, "exchange", "rename", "renumber" or a message

        // "%1" stands for the ids and is filled in by menuEntries, as the ids are not the same for
        // a single phone and for several.
        const QString renewalOfRow0 = QStringLiteral("qtActive=1&token=") + encodedToken + QStringLiteral("&device=%1&t=");
        QTest::newRow("one phone: renewal") << "single" << "续费云手机" << 0 << renewalOfRow0;
        QTest::newRow("one phone: upgrade") << "single" << "升级云手机" << 0
                                            << QStringLiteral("qtActive=2&token=") + encodedToken +
                                                   QStringLiteral("&device=%1&t=");
        // The refusal concerns the menu of a single phone; the menu of several opens the upgrade
        // page even with this phone among them.
        QTest::newRow("one premium phone: no upgrade") << "single" << "升级云手机" << premiumRow
                                                       << "message:此设备已是最高版本，不支持升级";
        QTest::newRow("one phone: exchange") << "single" << "更换云手机" << 0 << "exchange";
        QTest::newRow("several: renewal") << "multi" << "续费云手机" << 0 << renewalOfRow0;
        QTest::newRow("several: upgrade even premium") << "multi" << "升级云手机" << premiumRow
                                                       << QStringLiteral("qtActive=2&token=") + encodedToken +
                                                              QStringLiteral("&t=");
        QTest::newRow("several: exchange") << "multi" << "更换云手机" << 0 << "exchange";
        QTest::newRow("several: renumber") << "multi" << "批量修改编号" << 0 << "renumber";
        QTest::newRow("several: rename") << "multi" << "批量修改名称" << 0 << "rename";
        QTest::newRow("operations: rename") << "operates" << "批量修改名称" << 0 << "rename";
        QTest::newRow("operations: renumber") << "operates" << "批量修改编号" << 0 << "renumber";
        QTest::newRow("operations: exchange") << "operates" << "批量更换云手机" << 0 << "exchange";
    }

    void menuEntries()
    {
        QFETCH(QString, menu);
        QFETCH(QString, entry);
        QFETCH(int, row);
        QFETCH(QString, opens);

        const QString id = ids.at(row);
        // For the menus of several phones, row 1 joins the row of the case. With row 0 this gives
        // the renewal address the ids of rows 0 and 1.
        select(menu == QLatin1String("single") ? QList<int>{row} : QList<int>{row, 1});
        std::unique_ptr<MenuChoices> choices = menu == QLatin1String("single") ? window->singleMenu(id, true)
                                             : menu == QLatin1String("multi")  ? window->multiMenu(id)
                                                                                : window->operatesMenu();
        QAction* action = choices->find(entry);
        QVERIFY(action);
        // Every entry runs under the driver, as some open a modal page and would block otherwise.
        // For those that do not, the text stays empty.
        const QString shown = modalTexts([&] { choices->choose(action); });
        if (opens.startsWith(QLatin1String("message:"))) {
            // "message:" has 8 characters; the text after them must be among the labels of the
            // box.
            QVERIFY2(shown.contains(opens.mid(8)), qPrintable(shown));
            QCOMPARE(tabs()->currentIndex(), 0);
        } else if (opens == QLatin1String("exchange")) {
            QVERIFY(window->exchangePage()->isVisible());
        } else if (opens == QLatin1String("rename") || opens == QLatin1String("renumber")) {
            // The part before the first "|" is the window's title.
            QCOMPARE(shown.section(QLatin1Char('|'), 0, 0),
                     opens == QLatin1String("rename") ? QStringLiteral("批量修改云手机名称") : QStringLiteral("修改云手机序号"));
        } else {
            QString part = opens;
            // The encoded token holds %26, %23, %25 and %2B but no "%1", so only the placeholder
            // is replaced.
            if (part.contains(QLatin1String("%1")))
                part.replace(QLatin1String("%1"), menu == QLatin1String("single") ? id : ids.at(0) + QLatin1Char(',') + ids.at(1));
            QCOMPARE(tabs()->currentIndex(), 1);
            QTRY_VERIFY2(shopUrl().contains(part), qPrintable(shopUrl()));
        }
    }

    // "指定修改机型" for the selected phones opens their new-device page, centred; the model chosen there reaches
    // both phones on the service.
    void newDeviceOfAChosenModel()
    {
        // Selected as 1, 0, while the address and the page's report below are expected to have 0
        // before 1.
        select({1, 0});
        QObject driving;
        bool specifiedShown = false;
        // The findings are only collected in the driver and checked after newPhone has returned. A
        // check failing inside the lambda would leave it with the dialog still open, and the slot
        // would go on waiting.
        QStringList dialogFaults;
        onModal(&driving, [&specifiedShown, &dialogFaults](QWidget* modal) {
            auto* specified = modal->findChild<QPushButton*>(QStringLiteral("btn_spec"));
            // The type is tested first: in another kind of dialog the button may be missing, and
            // the null pointer is then not used.
            specifiedShown = qobject_cast<NewPhoneDlg*>(modal) && specified->isVisible();
            if (!specifiedShown) {
                modal->close();
                return;
            }
            // Laid out once it is on screen: a picture before that shows the label at its form height.
            if (!QTest::qWaitForWindowExposed(modal))
                dialogFaults << QStringLiteral("not exposed");
            dialogFaults << visualcheck::faults(modal);
            visualcheck::keepPicture(modal, QStringLiteral("new_phone_dialog"));
            QTest::mouseClick(specified, Qt::LeftButton);
        });
        f.service.clearRequests();
        QVERIFY(QMetaObject::invokeMethod(window.get(), "newPhone"));
        QVERIFY(specifiedShown);
        QCOMPARE(dialogFaults, QStringList());
        OnlinContact* popup = window->pagePopup();
        QTRY_COMPARE_WITH_TIMEOUT(fullyEncoded(popup->webView()),
                                  BASE_URL + QStringLiteral("/#/new-machine?token=") + encodedToken + QStringLiteral("&device=")
                                      + ids.at(0) + QLatin1Char(',') + ids.at(1),
                                  20000);
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->windowTitle(), QStringLiteral("一键新机"));
        QCOMPARE(popup->size(), QSize(1030, 714));
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // Centred on the whole screen, with integer division: on 1920 x 1080 the corner is at
        // (1920 - 1030) / 2 = 445 and (1080 - 714) / 2 = 183.
        QCOMPARE(popup->pos(), QPoint((screen.width() - 1030) / 2, (screen.height() - 714) / 2));

        const QString page = QStringLiteral("/#/new-machine");
        QTRY_VERIFY_WITH_TIMEOUT(!reports(QStringLiteral("models"), page).isEmpty(), 30000);
        QCOMPARE(reports(QStringLiteral("models"), page).first().toArray(), QJsonArray({ids.at(0), ids.at(1)}));
        // The popup loads the page again 300 ms after it opened it: the table may be gone for a while, and the
        // reloaded page has been seen to take 20 s to draw it again when many tests load pages at once.
        QWebEnginePage* shown = popup->webView()->page();
        // Puts the page's state into one text: the number of cells, the second cell of the second
        // row, and whether the apply button exists. The "|| {}" keeps the script from failing
        // while the table is gone; it then reads "0 undefined false", which does not match and is
        // tried again.
        const auto table = [shown] {
            return pagetools::evaluate(shown, QStringLiteral(
                "document.querySelectorAll('#content td').length + ' ' + "
                "(document.querySelector('#content tr:nth-child(2) td:nth-child(2)') || {}).textContent + ' ' + "
                "!!document.getElementById('applyModel')")).toString();
        };
        // The models' choice comes after the table, once the page has the models from the service.
        const QString wanted = QStringLiteral("4 ") + nameOf(0) + QStringLiteral(" true");
        // Waits with qWaitFor and not with a QTRY macro, because the macro would leave the
        // function on a timeout before the page's state could be written to the log.
        if (!QTest::qWaitFor([&] { return table() == wanted; }, 40000)) {
            // What the page shows and reported, for whoever meets it.
            qWarning().noquote() << "page" << shown->url().toString() << pagetools::evaluate(shown,
                QStringLiteral("document.readyState + ' qt:' + (typeof qt) + ' | ' + document.body.innerText")).toString();
            for (const SitePages::PageReport& report : SitePages::pageReports(f.service))
                qWarning().noquote() << "report" << report.page << report.event << QJsonDocument(QJsonArray{report.data}).toJson(QJsonDocument::Compact);
            // Fails with the actual text beside the wanted one. The page is read once more, so a
            // table that has arrived since still lets the test go on.
            QCOMPARE(table(), wanted);
        }
        QTest::qWait(300); // only for the picture: the page paints
        visualcheck::keepPicture(popup, QStringLiteral("specified_model_page"));
        // Value and click go in one script, so that a reload of the page cannot come between them.
        shown->runJavaScript(QStringLiteral("document.getElementById('model').value = 'vivo X100';"
                                            "document.getElementById('applyModel').click();"));
        QTRY_COMPARE_WITH_TIMEOUT(f.service.devices().model(ids.at(0)), QStringLiteral("vivo X100"), 20000);
        // No waiting for the second phone: once the first has its model the second must have it as
        // well. Row 2 was not selected and must have none.
        QCOMPARE(f.service.devices().model(ids.at(1)), QStringLiteral("vivo X100"));
        QCOMPARE(f.service.devices().model(ids.at(2)), QString());
    }

    // A secondary window that asks for the page keeps the popup above it without owning it: the window is
    // deleted when it closes, and the popup serves the next page.
    void newDeviceFromASecondaryWindowThatCloses()
    {
        const QString id = ids.at(2);
        // Checking the row is what brings the phone's tile to the wall. The secondary window is
        // opened only after the tile exists and is on.
        QVERIFY(QMetaObject::invokeMethod(listRow(id).data(), "pSetChecked", Q_ARG(bool, true)));
        QTRY_VERIFY_WITH_TIMEOUT(Device::DeviceManager::instance()->getPhone(id) &&
                                     Device::DeviceManager::instance()->getPhone(id)->getOnOff(),
                                 10000);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "mulitActSlot", Q_ARG(QString, id), Q_ARG(bool, true)));
        // A guarded pointer, because the window deletes itself on closing; it turns null then,
        // which is what the end of the test waits for.
        QPointer<ControlWindowDialog> secondary = window->secondaryWindows().value(id);
        QVERIFY(secondary);
        secondary->show();
        QVERIFY(QTest::qWaitForWindowExposed(secondary));

        QPointer<OnlinContact> popup = window->pagePopup();
        f.service.clearRequests();
        // Emitted here in place of the window's own control, so the connection made by the main
        // window is what is tested.
        emit secondary->newPhoneSig(id);
        QVERIFY(popup->isVisible());
        // Ownership and stacking are kept apart: the parent stays the main window, so the popup
        // survives the secondary one, while the transient parent is the secondary window, which
        // keeps the popup above it.
        QCOMPARE(popup->parentWidget(), window.get());
        QCOMPARE(popup->windowHandle()->transientParent(), secondary->windowHandle());
        QTRY_VERIFY(fullyEncoded(popup->webView()).endsWith(QStringLiteral("&device=") + id));
        QTRY_VERIFY_WITH_TIMEOUT(!reports(QStringLiteral("devices"), QStringLiteral("/#/new-machine")).isEmpty(), 30000);
        QTest::qWait(300); // only for the picture: the page paints
        VERIFY_LOOKS_RIGHT(popup.data());
        visualcheck::keepPicture(popup, QStringLiteral("home_popup_new_device"));

        secondary->close();
        // The deletion may come only with the event loop, which the waiting macro runs.
        QTRY_VERIFY(!secondary);
        QVERIFY(popup);
        // The popup is handed back to the main window, so it has a window to stay above for the
        // next page.
        QCOMPARE(popup->windowHandle()->transientParent(), window->windowHandle());
        trigger(QStringLiteral("button:pushButton_pan"));
        QTRY_VERIFY(fullyEncoded(popup->webView()).contains(QStringLiteral("#/PC-cloud/")));
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->windowTitle(), QStringLiteral("个人云盘"));
    }

    // The gift page and the shop lead back to the wall when their page reaches the service's home page.
    void pagesLeadBackToTheWall()
    {
        trigger(QStringLiteral("slot:claimGift"));
        OnlinContact* popup = window->pagePopup();
        // The wall is taken from the front, so that its return can be seen; opening the gift page
        // alone does not change the tab.
        tabs()->setCurrentIndex(1);
        popup->webView()->setUrl(QUrl(serviceHomeAddress()));
        QTRY_VERIFY(!popup->isVisible());
        QCOMPARE(tabs()->currentIndex(), 0);
        QVERIFY(navButton(QStringLiteral("控制台"))->isSelected());

        trigger(QStringLiteral("nav:购买与续费"));
        QCOMPARE(tabs()->currentIndex(), 1);
        // The same address in the shop view must lead back too, this time with no popup to hide.
        window->shopWebView()->webView()->setUrl(QUrl(serviceHomeAddress()));
        QTRY_COMPARE(tabs()->currentIndex(), 0);
        QVERIFY(navButton(QStringLiteral("控制台"))->isSelected());
    }

    // The shop view while its page loads, then once the page has asked for its devices.
    void shopViewLoadingAndLoaded()
    {
        select({0});
        f.service.clearRequests();
        // A renewal without ids is one of the variants with a handshake: the overlay covers the
        // page until it has been loaded a second time.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "showShop", Q_ARG(bool, false), Q_ARG(int, 1),
                                          Q_ARG(QString, QString())));
        MyWebView* shop = window->shopWebView();
        QVERIFY(shop->loadingOverlay()->isVisible());
        VERIFY_LOOKS_RIGHT(window.get());
        visualcheck::keepPicture(window.get(), QStringLiteral("shop_view_loading"));
        // Two lists, one from each load: after the first the overlay may still be in front.
        QTRY_VERIFY_WITH_TIMEOUT(reports(QStringLiteral("devices")).size() >= 2, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(shop->webView()->isVisibleTo(shop), 30000);
        QVERIFY(!shop->loadingOverlay()->isVisibleTo(shop));
        QTest::qWait(500); // only for the picture: the page paints
        visualcheck::keepPicture(window.get(), QStringLiteral("shop_view_loaded"));
    }
};

// The .moc file is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
ORV_GL_TEST_MAIN(TestMainWindowPages)
#include "tst_mainwindowpages.moc"
