// The rename, renumber and exchange dialogs with the test service's pages: the devices each page receives,
// the commands that close them, the overlay until the page asks for its list, the exchange dialog's extras,
// and a rename of two phones through the service.

#include "exchangephone.h"
#include "fixnames.h"
#include "fixorders.h"
#include "gltestmain.h"
#include "logcapture.h"
#include "loadingwidget.h"
#include "servicedevices.h"
#include "sitefixture.h"
#include "titlebar.h"
#include "visualcheck.h"
#include "webbridge.h"

#include <algorithm>

#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QWebEngineView>

namespace {

// Opens three web dialogs on the test service's pages, sends commands from the page's script or by
// clicking its elements, and checks the dialog's state, its signals and what the service recorded.
// A dialog gets its devices first, then loads its page and is shown; the page asks for the list,
// reports it to the service's journal, and the overlay gives way to the view. Page and dialog work
// asynchronously, so tests wait for the page's "devices" report before sending commands, and then
// wait for the effect. One service serves the whole run, while init empties the journal and sets
// the token anew before each test.
enum Kind { Rename, Renumber, Exchange };

// Owns the dialog through its base class, together with the route under which its page reports to
// the journal.
struct Made {
    std::unique_ptr<BatchWebDialog> dialog;
    QString page;
};

// The dialog of `kind` with `devices` handed over through its own data slot, its page loading.
Made open(Kind kind, const QJsonArray& devices)
{
    // The three dialogs differ in class, data slot and page route, so each branch sets up its own
    // pair; the loading and showing below are common to them.
    Made made;
    if (kind == Rename) {
        auto* dialog = new FixNames(nullptr);
        dialog->sendBatchRenameData(devices);
        made = {std::unique_ptr<BatchWebDialog>(dialog), QStringLiteral("/#/PC-reName")};
    } else if (kind == Renumber) {
        auto* dialog = new FixOrders(nullptr);
        dialog->sendBatchReIDData(devices);
        made = {std::unique_ptr<BatchWebDialog>(dialog), QStringLiteral("/#/PC-reId")};
    } else {
        auto* dialog = new ExchangePhone(nullptr);
        dialog->sendExchangePhoneData(devices);
        made = {std::unique_ptr<BatchWebDialog>(dialog), QStringLiteral("/#/PC-rePhone")};
    }
    // The page's address is built here with the current login token, so the token must be set
    // before open() is called.
    made.dialog->setParams();
    made.dialog->show();
    return made;
}

// A device row in the form the main window hands this dialog.
QJsonObject row(Kind kind, const QString& id, const QString& name, int order)
{
    // The rename dialog takes the name under "name", the other two under "Name", and only the
    // renumber dialog gets the ordinal number. The spelling matters, because the page's list is
    // compared with these rows as a whole.
    QJsonObject device{{QStringLiteral("DevicesID"), id}};
    if (kind == Rename)
        device.insert(QStringLiteral("name"), name);
    else
        device.insert(QStringLiteral("Name"), name);
    if (kind == Renumber)
        device.insert(QStringLiteral("OrdinalNumber"), order);
    return device;
}

void addKinds()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("rename") << int(Rename);
    QTest::newRow("renumber") << int(Renumber);
    QTest::newRow("exchange") << int(Exchange);
}

// The data is pasted into the script as an expression, so the caller writes its quotes itself, as
// in "['x']", and may pass "undefined". The script runs asynchronously and needs the page's
// sitePage object, so wait for a report of the page before and for the effect afterwards.
void sendFromPage(BatchWebDialog* dialog, const QString& command, const QString& data)
{
    dialog->webView()->page()->runJavaScript(QStringLiteral("window.sitePage.send('%1', %2);").arg(command, data));
}

} // namespace

class TestBatchWebDialogs : public QObject {
    Q_OBJECT
    SiteFixture site;
    // The ids of the two devices added at the start, in the order of the service's rows.
    QStringList ids;

private slots:
    void initTestCase()
    {
        QVERIFY(site.start());
        site.service.devices().addRows(2);
        ids = site.service.devices().ids();
    }

    // The token holds characters that have a meaning in an address. Without escaping, "&" would
    // end the parameter, "#" could cut off the rest, and "%2B" would be decoded to a plus.
    void init() { site.reset(QStringLiteral("tok%2B&x=1#y")); }

    void opensAtItsSize_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("size");
        QTest::newRow("rename") << int(Rename) << QSize(641, 592);
        QTest::newRow("renumber") << int(Renumber) << QSize(641, 647);
        QTest::newRow("exchange") << int(Exchange) << QSize(884, 649);
    }

    // Where the screen's free area holds it; as large as that area where it does not.
    void opensAtItsSize()
    {
        QFETCH(int, kind);
        QFETCH(QSize, size);
        const Made made = open(Kind(kind), {});
        // Width and height are limited separately: with 1024 x 600 free, the renumber dialog's 641
        // x 647 becomes 641 x 600.
        QCOMPARE(made.dialog->size(), size.boundedTo(QGuiApplication::primaryScreen()->availableSize()));
    }

    void thePageGetsItsDevicesBehindTheOverlay_data() { addKinds(); }

    void thePageGetsItsDevicesBehindTheOverlay()
    {
        QFETCH(int, kind);
        const QJsonArray devices{row(Kind(kind), ids.at(0), QStringLiteral("云手机 1"), 1),
                                 row(Kind(kind), ids.at(1), QStringLiteral("云手机 2"), 2)};
        const Made made = open(Kind(kind), devices);
        // Checked before the event loop has run again, so the overlay has to be up as soon as the
        // dialog is shown.
        QVERIFY(made.dialog->loadingOverlay()->isVisible());
        QVERIFY(!made.dialog->webView()->isVisible());
        QVERIFY(site.waitReports(QStringLiteral("devices"), made.page, 1));
        // The report reaches the service by a request of its own, so the view may become visible a
        // little later than the report.
        QTRY_VERIFY_WITH_TIMEOUT(made.dialog->webView()->isVisible(), 20000);
        QVERIFY(!made.dialog->loadingOverlay()->isVisible());
        QCOMPARE(site.reports(QStringLiteral("devices"), made.page).last().data.toArray(), devices);
        const QJsonObject query = site.reports(QStringLiteral("load"), made.page).last().data.toObject();
        // The page reads the token from its address, so equality shows that the escaping was
        // undone exactly once.
        QCOMPARE(query.value(QStringLiteral("token")).toString(), loginToken());
        QVERIFY(query.value(QStringLiteral("t")).toString().toLongLong() > 0);
        QCOMPARE(made.dialog->titleBar()->titleText, made.dialog->windowTitle());
    }

    // An empty rename list leaves the dialog open, a list with an entry closes it, and closeWindow
    // closes it with a number or without an argument. Three dialogs with four commands each give
    // twelve rows.
    void commandsThatClose_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("closes");
        // Indexed by Kind, so the order must follow the enumerators.
        const char* names[] = {"rename", "renumber", "exchange"};
        for (int kind : {Rename, Renumber, Exchange}) {
            QTest::addRow("%s: batchRename []", names[kind]) << kind << "batchRename" << "[]" << false;
            QTest::addRow("%s: batchRename [x]", names[kind]) << kind << "batchRename" << "['x']" << true;
            QTest::addRow("%s: closeWindow 3", names[kind]) << kind << "closeWindow" << "3" << true;
            QTest::addRow("%s: closeWindow", names[kind]) << kind << "closeWindow" << "undefined" << true;
        }
    }

    void commandsThatClose()
    {
        QFETCH(int, kind);
        QFETCH(QString, command);
        QFETCH(QString, data);
        QFETCH(bool, closes);
        const Made made = open(Kind(kind), {});
        // Sent earlier, the command could meet a page whose script isn't ready.
        QVERIFY(site.waitReports(QStringLiteral("devices"), made.page, 1));
        QSignalSpy renamed(made.dialog->webBridge(), &WebBridge::batchRenameReceived);
        QSignalSpy closing(made.dialog->webBridge(), &WebBridge::closeWindowRequested);
        sendFromPage(made.dialog.get(), command, data);
        // Each row sends one command, so one signal from either spy is expected. Waiting for it
        // also matters in the row that doesn't close: it shows that the command arrived before the
        // dialog is found still open.
        QTRY_COMPARE_WITH_TIMEOUT(renamed.size() + closing.size(), 1, 20000);
        // Read without further waiting, so the dialog has to be hidden by the time the signal has
        // been handled.
        QCOMPARE(made.dialog->isVisible(), !closes);
    }

    void theExchangeDialogReportsHidingAndReloads()
    {
        const Made made = open(Exchange, {row(Exchange, ids.at(0), QStringLiteral("云手机 1"), 1)});
        // The cast holds because open() creates an ExchangePhone for this kind.
        auto* dialog = static_cast<ExchangePhone*>(made.dialog.get());
        QCOMPARE(dialog->parentWidget(), nullptr);
        QVERIFY(site.waitReports(QStringLiteral("devices"), made.page, 1));
        QSignalSpy updateList(dialog, &ExchangePhone::updateListSig);
        SiteFixture::click(dialog->webView()->page(), QStringLiteral("updateList"));
        QTRY_COMPARE_WITH_TIMEOUT(updateList.size(), 1, 20000);

        // The view moved on within the page's hash route, as a later opening of the dialog does: "刷新" reloads
        // the page where it is now. Reports travel on requests of their own and a report of the first load may
        // arrive late, so loads are told apart by what they show, not by their count.
        const auto loadsAtStep2 = [&] {
            const auto loads = site.reports(QStringLiteral("load"), made.page);
            return int(std::count_if(loads.cbegin(), loads.cend(), [](const auto& report) {
                // A load without this parameter gives an empty string here, so reports of the
                // first load are not counted.
                return report.data[QLatin1String("step")].toString() == QLatin1String("2");
            }));
        };
        // The route and its parameters stand behind the "#", so adding one changes only the
        // fragment, and the view moves on without loading the document anew.
        const QUrl shown(dialog->webView()->url().toString() + QStringLiteral("&step=2"));
        dialog->webView()->setUrl(shown);
        QTRY_COMPARE_WITH_TIMEOUT(loadsAtStep2(), 1, 20000);
        // The view has to be back before the reload, or the overlay seen after the click could be
        // left over from an earlier step.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->webView()->isVisible(), 20000);
        dialog->reloadButton()->click();
        // The click runs its handler directly, so the overlay must be up before another event is
        // handled.
        QVERIFY(dialog->loadingOverlay()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(loadsAtStep2(), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->webView()->isVisible(), 20000);
        // The reload must keep the added step and not return to the address the dialog was opened
        // with.
        QCOMPARE(dialog->webView()->url(), shown);

        QSignalSpy hidden(dialog, &ExchangePhone::windowHidden);
        dialog->close(); // the title bar's close button
        QVERIFY(hidden.size() >= 1);
        dialog->show();
        // Forgets the signals of the first closing, so the count below belongs to the page's
        // command alone.
        hidden.clear();
        sendFromPage(dialog, QStringLiteral("closeWindow"), QStringLiteral("0"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 20000);
        // Closing from the page emits windowHidden more than once, so whoever listens has to cope
        // with repeats.
        QVERIFY(hidden.size() > 1);
    }

    void theExchangeDialogLogsItsAddressWithTheTokenMasked()
    {
        ExchangePhone dialog(nullptr);
        logcapture::clear();
        // Captures only what setParams logs. The earlier handler is put back before the checks,
        // since a failing one leaves the function at once.
        const QtMessageHandler previous = qInstallMessageHandler(logcapture::handler);
        dialog.setParams();
        qInstallMessageHandler(previous);
        const QStringList lines = logcapture::lines().filter(QStringLiteral("/#/PC-rePhone?token="));
        QCOMPARE(lines.size(), 1);
        // "%26x" is a piece of the escaped token, so finding it in the line would mean that the
        // token was logged.
        QVERIFY2(!lines.first().contains(QStringLiteral("%26x")), qPrintable(lines.first()));
        // Only the log line is masked. In the address itself "tok%2B&x=1#y" becomes
        // "tok%252B%26x%3D1%23y": the percent sign turns into %25, "&" into %26, "=" into %3D and
        // "#" into %23.
        QVERIFY(dialog.pageAddress().contains(QStringLiteral("token=tok%252B%26x%3D1%23y&t=")));
    }

    void renameTwoPhonesThroughTheService()
    {
        FixNames dialog(nullptr);
        dialog.sendBatchRenameData({row(Rename, ids.at(0), QStringLiteral("云手机 1"), 1),
                                    row(Rename, ids.at(1), QStringLiteral("云手机 2"), 2)});
        dialog.setParams();
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.webView()->isVisible(), 20000);
        // A visible view doesn't mean that the list is built, so this waits for one name field per
        // device.
        QTRY_COMPARE_WITH_TIMEOUT(pagetools::evaluate(dialog.webView()->page(), QStringLiteral("document.querySelectorAll('input[id^=name]').length")).toInt(), 2, 20000);
        // The looks are checked and the picture kept only after the page has been painted, or they
        // would deal with a blank view.
        QVERIFY(pagetools::waitUntilPainted(dialog.webView(), 20000));
        VERIFY_LOOKS_RIGHT(&dialog);
        visualcheck::keepPicture(&dialog, QStringLiteral("rename-dialog"));

        // The fields are numbered from zero in the order of the devices handed over. The closing
        // "true" gives the script a simple result.
        pagetools::evaluate(dialog.webView()->page(),
                            QStringLiteral("document.getElementById('name0').value = '游戏一号';"
                                           "document.getElementById('name1').value = '游戏二号'; true"));
        SiteFixture::click(dialog.webView()->page(), QStringLiteral("save"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isVisible(), 20000);
        // The dialog hides only once the page is done, so by now the service's rows should hold
        // both names.
        const QJsonArray rows = site.service.devices().rows();
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("Name")).toString(), QStringLiteral("游戏一号"));
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("Name")).toString(), QStringLiteral("游戏二号"));
        // A rename must leave the ordinal number alone.
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("OrdinalNumber")).toInt(), 2);
        // The page sends one request for each device, not one for the whole list.
        QCOMPARE(site.service.requests(QStringLiteral("/api/user/changeDevicesName")).size(), 2);
    }

    void exchangeGivesTheRowsNewIds()
    {
        // Uses a row of its own, since the exchange takes the old id away and the two devices in
        // ids belong to the other tests.
        site.service.devices().addRows(1);
        const QString old = site.service.devices().ids().last();
        const Made made = open(Exchange, {row(Exchange, old, QStringLiteral("云手机 3"), 3)});
        // The pointer has the base class's type, so the signal is looked up by name at run time
        // instead of through ExchangePhone.
        QSignalSpy updateList(made.dialog.get(), SIGNAL(updateListSig()));
        QVERIFY(site.waitReports(QStringLiteral("devices"), made.page, 1));
        SiteFixture::click(made.dialog->webView()->page(), QStringLiteral("exchange"));
        QTRY_VERIFY_WITH_TIMEOUT(!made.dialog->isVisible(), 20000);
        QCOMPARE(updateList.size(), 1);
        // The old id is gone, while the row keeps its place at the end and its name.
        QVERIFY(!site.service.devices().contains(old));
        QCOMPARE(site.service.devices().rows().last().toObject().value(QStringLiteral("Name")).toString(), QStringLiteral("云手机 3"));
    }
};

// The class with Q_OBJECT is declared in a source file, so its generated moc code has to be
// included below it.
ORV_GL_TEST_MAIN(TestBatchWebDialogs)
#include "tst_batchwebdialogs.moc"
