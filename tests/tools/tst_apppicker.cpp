// The app picker against the test service with eight operable selected phones: which phones are asked, how
// their lists merge into rows, ticking, chips, search, the refresh, and closing while the service is slow.

#include "apppickerdriver.h"
#include "gltestmain.h"
#include "hostilepictures.h"
#include "globals.h"
#include "modaldriver.h"
#include "pselectappdlg.h"
#include "registryfixture.h"
#include "serviceapps.h"
#include "servicescreenshots.h"
#include "tagwidget.h"
#include "testservice.h"
#include "visualcheck.h"

#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

namespace {

const QString appListPath = QStringLiteral("/api/assets/GetAppList");
// More than the six phones a picker asks, so that the limit can be seen.
constexpr int phoneCount = 8;

QByteArray pngOf(const QColor& colour, const QSize& size = QSize(48, 48))
{
    // One solid colour, so that a single pixel identifies the picture even after the picker has
    // scaled it.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return ServiceScreenshots::png(image);
}

QImage apkIcon()
{
    // The picture a row must show when the app's own icon is not used. Its format matches that of
    // iconOf(), so the two images can be compared whole.
    return QImage(QStringLiteral(":/resource/APK.png"))
        .scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

ServiceApps::App app(const QString& package, const QString& name, const QByteArray& icon = pngOf(Qt::darkCyan))
{
    return {package, name, icon};
}

// Makes the packages com.n1, com.n2 and so on up to the count, all with the same icon.
QList<ServiceApps::App> numberedApps(int count)
{
    QList<ServiceApps::App> apps;
    for (int i = 1; i <= count; ++i)
        apps << app(QStringLiteral("com.n%1").arg(i), QStringLiteral("应用%1").arg(i));
    return apps;
}

} // namespace

using namespace apppickerdriver;

// The service, the registry and its eight phones last for the whole run, so init() puts back the
// app lists and switches that a test may have changed. Most tests open a picker with openPicker(),
// which returns when the replies are merged, and then read the table's model, the chips and the
// selection.
class TestAppPicker : public QObject {
    Q_OBJECT
    TestService service;
    // The registry is created with plain pointers to this view and the panel, so both must live
    // until cleanupTestCase() has destroyed it.
    std::unique_ptr<PListView> listView;
    std::unique_ptr<PhonePanel> panel;
    QStringList ids;
    QStringList replyOrder; // the phones whose replies the last opened picker merged, in that order

    // Column 0 holds the app's name and column 1 its package. Rows hidden by a search are
    // included, as the model still has them.
    static QStringList column(PSelectAPPDlg& dlg, int col)
    {
        QStringList texts;
        for (int row = 0; row < appModel(dlg)->rowCount(); ++row)
            texts << appModel(dlg)->item(row, col)->text();
        return texts;
    }

    // The tick sits on the name cell, while the package is read from the cell beside it. The
    // result follows the order of the rows, not of the clicks, so callers sort it before comparing
    // it with the selection.
    static QStringList ticked(PSelectAPPDlg& dlg)
    {
        QStringList pkgs;
        for (int row = 0; row < appModel(dlg)->rowCount(); ++row) {
            if (appModel(dlg)->item(row, 0)->checkState() == Qt::Checked)
                pkgs << appModel(dlg)->item(row, 1)->text();
        }
        return pkgs;
    }

    // Keeps the order in which findChildren() returns the chips; tests that pick a chip by index
    // depend on it.
    static QList<TagWidget*> chips(PSelectAPPDlg& dlg)
    {
        QList<TagWidget*> shown;
        for (TagWidget* chip : dlg.findChildren<TagWidget*>()) {
            if (chip->isVisible())
                shown << chip;
        }
        return shown;
    }

    static QStringList chipTexts(PSelectAPPDlg& dlg)
    {
        QStringList texts;
        for (TagWidget* chip : chips(dlg))
            texts << chip->findChild<QLabel*>(QStringLiteral("tagText"))->text();
        return texts;
    }

    // The package must have a row, since the item is used without a check.
    static QImage iconOf(PSelectAPPDlg& dlg, const QString& pkg)
    {
        const QVariant icon = appModel(dlg)->item(appRow(dlg, pkg), 0)->data(Qt::DecorationRole);
        return icon.value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32);
    }

    // A shown picker whose six fetches have all been merged.
    std::unique_ptr<PSelectAPPDlg> openPicker(PSelectAPPDlg::OperationType type)
    {
        auto dlg = std::make_unique<PSelectAPPDlg>(type, nullptr);
        // Connected before the fetches begin, so that no reply is missed in the count.
        QSignalSpy replies(dlg.get(), &PSelectAPPDlg::appListUpdated);
        dlg->show();
        dlg->updateAppList(false);
        // On failure the QTRY macro executes a bare return, which would not compile in a function
        // that returns a pointer. The lambda takes that return, so after a timeout the code below
        // still runs, with the failure recorded.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 6, 30000); }();
        QCoreApplication::processEvents(); // the queued merge of the last reply
        replyOrder.clear();
        // The signal's first argument is the phone's id; firstReplyWins() works out from this
        // order which phone should have named the app.
        for (const QList<QVariant>& reply : replies)
            replyOrder << reply.at(0).toString();
        return dlg;
    }

    // Lists the phones in the order of the recorded requests. The fetches run side by side, so
    // that order is not fixed and a caller has to sort.
    QStringList askedDevices() const
    {
        QStringList asked;
        for (const ServiceRequest& request : service.requests(appListPath))
            asked << request.field(QStringLiteral("device"));
        return asked;
    }

private slots:
    void initTestCase()
    {
        // The service has to run before its address is handed out as the origin for the requests.
        QVERIFY(service.start());
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        // The picker asks the process-wide registry.
        listView = std::make_unique<PListView>();
        panel = std::make_unique<PhonePanel>();
        Device::DeviceManager::create(listView.get(), panel.get());
        Device::DeviceManager* registry = Device::DeviceManager::instance();
        for (int i = 1; i <= phoneCount; ++i) {
            const QString id = QStringLiteral("P%1").arg(i);
            RegistryFixture::addTo(*registry, RegistryFixture::row(id, i, i * 10))->getListItem()->pSetSelected(true);
            ids << id;
        }
        // Checks the ground the tests stand on: with six or fewer phones passing this filter,
        // asking only six would prove nothing.
        QCOMPARE(registry->getDeviceList(FilterSelectedOperable).size(), phoneCount);
    }

    void init()
    {
        // Requests are counted per test, so those of the test before must go.
        service.clearRequests();
        service.apps().setListSwitches({});
        for (const QString& id : ids)
            service.apps().setApps(id, ServiceApps::defaultApps());
    }

    void cleanupTestCase()
    {
        // Background work ends before the registry goes: first the reconnect worker, then the
        // tasks of both pools. In another order a task still using the registry could find it
        // destroyed.
        Device::DeviceManager::instance()->stopReconnectWorker();
        devicePool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        Device::DeviceManager::destroy();
    }

    // One phone refused, one late, a part with two fields: the rows of the answered lists, each package once.
    void asksTheFirstSixPhones()
    {
        // The third phone is refused and the first answers 300 ms late; neither may keep the other
        // lists from being merged.
        ServiceApps::ListSwitches switches;
        switches.refusedDevice = ids.at(2);
        switches.lateDevice = ids.at(0);
        switches.lateMs = 300;
        switches.twoFieldPart = true;
        service.apps().setListSwitches(switches);
        // The sixth and seventh phones each list an app that no other phone has. The first must
        // get a row and the second must not, which shows where the limit lies.
        service.apps().setApps(ids.at(5), {app(QStringLiteral("com.only.six"), QStringLiteral("第六台"))});
        service.apps().setApps(ids.at(6), {app(QStringLiteral("com.only.seven"), QStringLiteral("第七台"))});
        auto dlg = openPicker(PSelectAPPDlg::StopApp);
        // Sorted because the requests arrive in any order; P1 to P6 are already sorted in ids.
        QStringList asked = askedDevices();
        asked.sort();
        QCOMPARE(asked, ids.mid(0, 6));
        // An ordinary opening asks with type 1; the refresh button asks with type 2.
        for (const ServiceRequest& request : service.requests(appListPath))
            QCOMPARE(request.field(QStringLiteral("type")), QStringLiteral("1"));
        // Several phones answer with the default list, yet each of its packages is expected once.
        QStringList expected{QStringLiteral("com.only.six")};
        for (const ServiceApps::App& app : ServiceApps::defaultApps())
            expected << app.package;
        expected.sort();
        QStringList shown = column(*dlg, 1);
        shown.sort();
        QCOMPARE(shown, expected); // no row of the part with two fields
        QCOMPARE(dlg->findChild<QLabel*>(QStringLiteral("lblSelectedCount"))->text(), QStringLiteral("已选0项"));
    }

    // Both phones list the package: the reply that came first names it, whichever phone is first in the list.
    void firstReplyWins()
    {
        service.apps().setApps(ids.at(0), {app(QStringLiteral("com.same"), QStringLiteral("甲版"), pngOf(Qt::red))});
        service.apps().setApps(ids.at(1), {app(QStringLiteral("com.same"), QStringLiteral("乙版"), pngOf(Qt::blue))});
        ServiceApps::ListSwitches switches;
        // The delay makes the second phone's reply likely to come first, but the expectation below
        // is taken from the recorded order and not from the delay.
        switches.lateDevice = ids.at(0);
        switches.lateMs = 500;
        service.apps().setListSwitches(switches);
        auto dlg = openPicker(PSelectAPPDlg::StopApp);
        // A reply counts once its fetch has decoded it: a transfer that ended first can still be merged second.
        QVERIFY(replyOrder.contains(ids.at(0)) && replyOrder.contains(ids.at(1)));
        const bool firstFirst = replyOrder.indexOf(ids.at(0)) < replyOrder.indexOf(ids.at(1));
        const int row = appRow(*dlg, QStringLiteral("com.same"));
        QCOMPARE(appModel(*dlg)->item(row, 0)->text(), firstFirst ? QStringLiteral("甲版") : QStringLiteral("乙版"));
        // Name and icon must come from the same reply: 甲版 goes with red and 乙版 with blue.
        QCOMPARE(iconOf(*dlg, QStringLiteral("com.same")).pixelColor(10, 10), firstFirst ? QColor(Qt::red) : QColor(Qt::blue));
    }

    void rowPictures_data()
    {
        QTest::addColumn<QByteArray>("icon");
        // True where the row must show the APK picture instead of the app's own.
        QTest::addColumn<bool>("fallback");
        QTest::newRow("picture") << pngOf(Qt::red) << false;
        QTest::newRow("no picture") << QByteArray("not a picture") << true;
        QTest::newRow("no icon") << QByteArray() << true;
        // A proper red picture, so only its size can be the reason for the fallback.
        QTest::newRow("large picture") << pngOf(Qt::red, QSize(1100, 1100)) << true;
        // Decoded at four bytes a pixel, 60000 x 60000 would take 14.4 GB, so the announced size
        // has to be judged before any decoding.
        QTest::newRow("picture announcing 60000 x 60000") << ServiceScreenshots::pngAnnouncing(QSize(60000, 60000)) << true;
        // The reverse case: the announced size is harmless, but the picture inside has 64 million
        // pixels, about 256 MB at four bytes each. Trusting the announced size alone would let it
        // through.
        QTest::newRow("icon file announcing 16 x 16, holding 8000 x 8000")
            << hostilepictures::icoHolding(hostilepictures::plainPng(QSize(8000, 8000)), 16) << true;
        // An SVG can name other files to be loaded, and a row must fall back instead of drawing
        // it.
        QTest::newRow("vector picture") << hostilepictures::svgNaming(QStringLiteral("/dev/null")) << true;
    }

    void rowPictures()
    {
        QFETCH(QByteArray, icon);
        QFETCH(bool, fallback);
        // Every phone lists the same icon, so it does not matter whose reply is merged first.
        for (const QString& id : ids)
            service.apps().setApps(id, {app(QStringLiteral("com.pic"), QStringLiteral("图"), icon)});
        auto dlg = openPicker(PSelectAPPDlg::StopApp);
        const QImage shown = iconOf(*dlg, QStringLiteral("com.pic"));
        if (fallback)
            QCOMPARE(shown, apkIcon());
        else
            QCOMPARE(shown.pixelColor(10, 10), QColor(Qt::red));
    }

    // Clicks on (package, column), in order; the ticked rows, the selection and the chips after them.
    void ticking_data()
    {
        using Clicks = QList<QPair<QString, int>>;
        // The operation type as a number, cast back in ticking(): the rows use 2 for stopping apps
        // and 1 for starting one.
        QTest::addColumn<int>("type");
        QTest::addColumn<Clicks>("clicks");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("chipNames");
        const QString wx = QStringLiteral("com.tencent.mm");
        const QString pay = QStringLiteral("com.eg.android.AlipayGphone");
        QTest::newRow("name cell ticks") << 2 << Clicks{{wx, 0}} << QStringList{wx} << QStringList{"微信"};
        QTest::newRow("package cell ticks") << 2 << Clicks{{wx, 1}} << QStringList{wx} << QStringList{"微信"};
        QTest::newRow("second click unticks") << 2 << Clicks{{wx, 1}, {wx, 0}} << QStringList{} << QStringList{};
        // The selection follows the clicks: 支付宝 is clicked first and stays first, wherever the two
        // rows stand in the table.
        QTest::newRow("stop keeps both in order") << 2 << Clicks{{pay, 0}, {wx, 1}} << QStringList{pay, wx}
                                                  << QStringList{"支付宝", "微信"};
        // Starting takes a single app, so the second click must also untick the first row.
        QTest::newRow("start replaces") << 1 << Clicks{{wx, 0}, {pay, 1}} << QStringList{pay} << QStringList{"支付宝"};
    }

    void ticking()
    {
        QFETCH(int, type);
        using Clicks = QList<QPair<QString, int>>;
        QFETCH(Clicks, clicks);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, chipNames);
        auto dlg = openPicker(PSelectAPPDlg::OperationType(type));
        for (const auto& [pkg, col] : clicks)
            clickApp(*dlg, pkg, col);
        QCOMPARE(dlg->getSelectedPkgs(), selected);
        // ticked() follows the rows and the selection follows the clicks, so both are sorted to
        // compare only their contents.
        QStringList tickedSorted = selected;
        tickedSorted.sort();
        QStringList tickedNow = ticked(*dlg);
        tickedNow.sort();
        QCOMPARE(tickedNow, tickedSorted);
        // The selection is checked at once, but the chips are given time to catch up with it.
        QTRY_COMPARE(chipTexts(*dlg), chipNames);
        QCOMPARE(dlg->findChild<QLabel*>(QStringLiteral("lblSelectedCount"))->text(),
                 QStringLiteral("已选%1项").arg(selected.size()));
    }

    void sixthAppIsRefused()
    {
        // The first phone is among the six asked, so its numbered apps get rows beside the default
        // ones of the other phones.
        service.apps().setApps(ids.at(0), numberedApps(7));
        auto dlg = openPicker(PSelectAPPDlg::UninstallApp);
        for (int i = 1; i <= 5; ++i)
            clickApp(*dlg, QStringLiteral("com.n%1").arg(i), 0);
        QString warning;
        // Set up before the click, because the warning is modal: clickApp() cannot return until
        // something closes the box. The handler notes the text and presses OK; the captured string
        // outlives it, as both belong to this call.
        onModal(this, [&warning](QWidget* box) {
            warning = box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("pButtonOk")), Qt::LeftButton);
        });
        clickApp(*dlg, QStringLiteral("com.n6"), 1);
        QCOMPARE(warning, QStringLiteral("最多只能选择5个应用"));
        // The refused click must leave no tick behind, or the table would show six apps while the
        // selection holds five.
        QCOMPARE(appModel(*dlg)->item(appRow(*dlg, QStringLiteral("com.n6")), 0)->checkState(), Qt::Unchecked);
        QCOMPARE(dlg->getSelectedPkgs().size(), 5);
        QTRY_COMPARE(chips(*dlg).size(), 5);
    }

    // Closing a chip unticks its row; a search hides rows but keeps their ticks and chips. The picture of it.
    void chipsAndSearch()
    {
        service.apps().setApps(ids.at(0), {app(QStringLiteral("com.markup"), QStringLiteral("<b>粗</b><img src=x>"))});
        auto dlg = openPicker(PSelectAPPDlg::UninstallApp);
        const QString wx = QStringLiteral("com.tencent.mm");
        // The order matters: the chips are picked by index below, with com.tencent.mm at 0 and
        // com.markup at 2.
        for (const QString pkg : {"com.tencent.mm", "com.ss.android.ugc.aweme", "com.markup"})
            clickApp(*dlg, pkg, 0);
        QTRY_COMPARE(chips(*dlg).size(), 3);
        // An app name is text, whatever it holds.
        QLabel* markup = chips(*dlg).at(2)->findChild<QLabel*>(QStringLiteral("tagText"));
        // Shown as rich text, the tags would take up no width and the label would be narrower than
        // its raw text. A width of at least the raw text shows that the tags are drawn as they
        // stand.
        QVERIFY(markup->sizeHint().width() >= markup->fontMetrics().horizontalAdvance(markup->text()));
        visualcheck::keepPicture(dlg.get(), QStringLiteral("apppicker"));
        VERIFY_LOOKS_RIGHT(dlg.get());

        auto* search = dlg->findChild<QLineEdit*>(QStringLiteral("lineEditSearch"));
        // Typed in capitals although the package is written in small letters, so the search must
        // ignore case.
        QTest::keyClicks(search, QStringLiteral("AWEME"));
        QVERIFY(appTable(*dlg)->isRowHidden(appRow(*dlg, wx)));
        QVERIFY(!appTable(*dlg)->isRowHidden(appRow(*dlg, QStringLiteral("com.ss.android.ugc.aweme"))));
        // ticked() also reads hidden rows, so the count of three shows that the search has not
        // cleared any tick.
        QCOMPARE(ticked(*dlg).size(), 3);
        QCOMPARE(chips(*dlg).size(), 3);
        // Showing all apps also empties the search field, so that the field and the visible rows
        // agree.
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnAllApps")), Qt::LeftButton);
        QVERIFY(search->text().isEmpty());
        QVERIFY(!appTable(*dlg)->isRowHidden(appRow(*dlg, wx)));

        QTest::mouseClick(chips(*dlg).at(0)->findChild<QPushButton*>(QStringLiteral("tagClose")), Qt::LeftButton);
        QTRY_COMPARE(chips(*dlg).size(), 2);
        QCOMPARE(appModel(*dlg)->item(appRow(*dlg, wx), 0)->checkState(), Qt::Unchecked);
        // The remaining two keep the order in which they were clicked.
        QCOMPARE(dlg->getSelectedPkgs(), (QStringList{"com.ss.android.ugc.aweme", "com.markup"}));
    }

    void refreshAsksAgainWithType2()
    {
        auto dlg = openPicker(PSelectAPPDlg::StopApp);
        clickApp(*dlg, QStringLiteral("com.tencent.mm"), 0);
        // Drops the requests from opening the picker, so that the ones checked below all belong to
        // the refresh.
        service.clearRequests();
        QSignalSpy replies(dlg.get(), &PSelectAPPDlg::appListUpdated);
        QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("btnRefresh")), Qt::LeftButton);
        // The selection is emptied by the click itself, before the test has waited for any reply.
        QVERIFY(dlg->getSelectedPkgs().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(replies.count(), 6, 30000);
        for (const ServiceRequest& request : service.requests(appListPath))
            QCOMPARE(request.field(QStringLiteral("type")), QStringLiteral("2"));
        QCOMPARE(service.requests(appListPath).size(), 6);
        // The last reply is merged after its signal, so the rows are waited for. Their number
        // equals one default list: the refresh must not add the apps a second time.
        QTRY_COMPARE(appModel(*dlg)->rowCount(), ServiceApps::defaultApps().size());
        QVERIFY(ticked(*dlg).isEmpty());
    }

    // The service holds every app-list request: closing returns while a fetch still waits for it.
    void closingDoesNotWaitForTheService()
    {
        // A service of its own, because this test destroys it halfway and the others still need
        // the shared one.
        auto slow = std::make_unique<TestService>();
        QVERIFY(slow->start());
        setServiceOrigin(slow->baseUrl());
        slow->setFault(appListPath, TestService::Fault::Stall);
        auto dlg = std::make_unique<PSelectAPPDlg>(PSelectAPPDlg::StopApp, nullptr);
        dlg->show();
        dlg->updateAppList(false);
        // One request must have reached the service before the dialog closes, or there would be no
        // fetch in progress to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(!slow->requests(appListPath).isEmpty(), 15000);
        // A QPointer becomes null when its object is deleted, so it shows first that the pool
        // outlives the dialog and later that the pool is gone.
        QPointer<QThreadPool> pool = dlg->findChild<QThreadPool*>(QStringLiteral("fetchPool"));
        QVERIFY(pool);
        dlg.reset();
        QVERIFY2(pool, "the dialog waited for its fetches");
        // Should the process end now, the application's end waits for the held transfer.
        QCOMPARE(pool->parent(), QCoreApplication::instance());
        // Ending the service is what releases the fetches, after which the pool must delete
        // itself.
        slow.reset(); // the held request fails, the rest find no service
        QTRY_VERIFY_WITH_TIMEOUT(!pool, 30000);
        // Not before: the pool's transfers read the origin.
        setServiceOrigin(service.baseUrl());
    }
};

ORV_GL_TEST_MAIN(TestAppPicker)
#include "tst_apppicker.moc"
