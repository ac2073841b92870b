// The expiry reminder of the first scan report: when it opens (a phone within a week, the stored quiet date),
// that it is considered once per run, that it may be closed by its page before it shows, that its renewal
// request opens the shop's renewal page for the listed phones, and that its page lists the phones that expire
// soon, not the whole account, with its buttons in sight.

#include "gltestmain.h"
#include "appoptions.h"
#include "devicemanager.h"
#include "expirationreminder.h"
#include "keptontop.h"
#include "keyhold.h"
#include "loadingwidget.h"
#include "mainwindowfixture.h"
#include "mywebview.h"
#include "pagetools.h"
#include "scanthread.h"
#include "screenframe.h"
#include "servicedevices.h"
#include "visualcheck.h"
#include "webbridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QScreen>
#include <QTabWidget>
#include <QWebEngineView>

#include <algorithm>

using namespace mainwindowfixture;

namespace {

constexpr qint64 day = 86400;
// An account of this many devices, of which the reminder's page lists the few that expire soon.
constexpr int largeAccount = 2000;

QString dateFromToday(int days)
{
    return QDate::currentDate().addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

class TestExpiryReminder : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList ids;
    int reportNumber = 0;

    QList<ExpirationReminder*> reminders() { return window->findChildren<ExpirationReminder*>(); }

    // The first phone expires `left` seconds from now, the others in a month.
    void setExpiry(qint64 left)
    {
        QJsonObject row = f.service.devices().rows().first().toObject();
        row.insert(QStringLiteral("ExpirationTime"),
                   QDateTime::currentDateTimeUtc().addSecs(left).toString(Qt::ISODate));
        f.service.devices().addRow(row);
    }

    // A new window whose first scan report has been considered.
    void openWindow(const QString& quietUntil)
    {
        AppOptions::instance().day_expiration_reminder.set(quietUntil);
        MainWindow::forgetScanReports();
        window = signedInWindow();
        window->show();
        waitForRows(ids);
        QTRY_VERIFY_WITH_TIMEOUT(!MainWindow::expiryCheckPending(), 15000);
    }

    // A scan report with counts unlike the last one, as the scanner sends it; `after` runs right after the
    // window has handled it, in the same pass of the event loop.
    void deliverScanReport(const std::function<void()>& after = {})
    {
        bool handled = false;
        ScanThread* scanner = ScanThread::instance();
        const QMetaObject::Connection marker =
            connect(scanner, &ScanThread::refreshCloudPhoneNumSig, this, [&] {
                if (after)
                    after();
                handled = true;
            }, Qt::QueuedConnection);
        DeviceCount counts;
        counts.online = 1000 + ++reportNumber;
        emit scanner->refreshCloudPhoneNumSig(false, counts);
        QTRY_VERIFY(handled);
        disconnect(marker);
    }

    // The phones the shop's renewal page was handed, once its page of the service asks for them.
    QStringList handedToShop()
    {
        MyWebView* shop = window->shopWebView();
        // The list goes only to a committed document of the service, which is when its page asks for it.
        [[maybe_unused]] const bool trusted =
            QTest::qWaitFor([shop] { return isTrustedPage(shop->webView()->page()); }, 30000);
        QStringList handed;
        for (const QJsonValue& device :
             QJsonDocument::fromJson(shop->webBridge()->getDeviceList(0).toUtf8()).array())
            handed << device[QLatin1String("DevicesID")].toString();
        return handed;
    }

    // Timers of one interval fire in the order they were started: when this one has fired, a reminder's
    // showing has come due.
    void waitPastTheReminderDelay()
    {
        bool fired = false;
        QTimer::singleShot(500, window.get(), [&fired] { fired = true; });
        QTRY_VERIFY(fired);
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.service.devices().addRows(3);
        ids = f.service.devices().ids();
    }

    void init() { f.prepare(); }

    void cleanup() { window.reset(); }

    void firstScanReport_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<int>("quietDays"); // the stored quiet date from today; 99: none
        QTest::addColumn<bool>("opens");

        QTest::newRow("6 days 23 hours") << 6 * day + 23 * 3600 << 99 << true;
        QTest::newRow("7 days and an hour") << 7 * day + 3600 << 99 << false;
        QTest::newRow("expired") << -day << 99 << true;
        QTest::newRow("quiet until tomorrow") << day << 1 << false;
        QTest::newRow("quiet until today") << day << 0 << true;
        QTest::newRow("quiet date passed") << day << -3 << true;
    }

    void firstScanReport()
    {
        QFETCH(qint64, left);
        QFETCH(int, quietDays);
        QFETCH(bool, opens);

        setExpiry(left);
        openWindow(quietDays == 99 ? QString() : dateFromToday(quietDays));
        if (!opens) {
            // The check is spent: nothing opens later either.
            QVERIFY(reminders().isEmpty());
            return;
        }
        QCOMPARE(reminders().size(), 1);
        ExpirationReminder* reminder = reminders().first();
        QTRY_VERIFY(reminder->isVisible());
        // As tall as the page asks, where the free area has that room (a panel takes some of 768 px).
        const int room = reminder->screen()->availableGeometry().height();
        QCOMPARE(reminder->size(), QSize(378, std::min(741, room)));
        QVERIFY(reminder->webView()->url().toString().startsWith(BASE_URL + QStringLiteral("/#/daoqi?token=")));
    }

    // Later reports, even with other counts, open nothing; the reminder can be closed meanwhile.
    void consideredOncePerRun()
    {
        setExpiry(3 * day);
        openWindow(QString());
        QCOMPARE(reminders().size(), 1);
        reminders().first()->close();
        QTRY_VERIFY(reminders().isEmpty());
        deliverScanReport();
        waitPastTheReminderDelay();
        QVERIFY(reminders().isEmpty());
    }

    // The reminder stands above a window of the client kept on top (the control window with 主控窗口置顶), shown
    // before it or over it later: its 关闭 and renewal take the click, not the phone below.
    void standsAboveAWindowKeptOnTop_data()
    {
        QTest::addColumn<bool>("keptOnTopFirst");
        QTest::newRow("kept on top before it opens") << true;
        QTest::newRow("kept on top over it") << false;
    }

    void standsAboveAWindowKeptOnTop()
    {
        QFETCH(bool, keptOnTopFirst);
        if (!screenframe::underWindowManager())
            QSKIP("only a window manager stacks windows in layers");
        std::unique_ptr<QWidget> control = keptOnTopOver(QApplication::primaryScreen()->availableGeometry());
        const auto keepOnTop = [&control] {
            control->show();
            QTRY_VERIFY_WITH_TIMEOUT(screenframe::isShown(control.get()), 20000);
        };
        if (keptOnTopFirst)
            keepOnTop();
        setExpiry(3 * day);
        openWindow(QString());
        QCOMPARE(reminders().size(), 1);
        ExpirationReminder* reminder = reminders().first();
        QTRY_VERIFY_WITH_TIMEOUT(screenframe::isShown(reminder), 20000);
        if (!keptOnTopFirst)
            keepOnTop();
        QTRY_VERIFY_STACKED_ABOVE(reminder, control.get());
        QTRY_VERIFY_STACKED_ABOVE(reminder, window.get());
    }

    // Its page may close it (which deletes it) within the 500 ms before it shows.
    void closedBeforeItShows()
    {
        setExpiry(3 * day);
        openWindow(dateFromToday(1));
        QVERIFY(reminders().isEmpty());
        AppOptions::instance().day_expiration_reminder.set(QString());
        MainWindow::forgetScanReports();
        QPointer<ExpirationReminder> opened;
        deliverScanReport([this, &opened] {
            QCOMPARE(reminders().size(), 1);
            opened = reminders().first();
            QVERIFY(!opened->isVisible());
            opened->close();
        });
        QTRY_VERIFY(!opened);
        waitPastTheReminderDelay();
        QVERIFY(reminders().isEmpty());
    }

    // Enter and Esc close it as they answer every box, as its page's 关闭 does; pressed in the moment after it came
    // on screen, they are refused.
    void enterAndEscCloseIt_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }

    void enterAndEscCloseIt()
    {
        QFETCH(int, key);
        qint64 now = 1000;
        KeyHold::setClock([&now] { return now; });
        const auto realClock = qScopeGuard([] { KeyHold::setClock({}); });
        setExpiry(3 * day);
        openWindow(QString());
        QCOMPARE(reminders().size(), 1);
        const QPointer<ExpirationReminder> reminder = reminders().first();
        QTRY_VERIFY(reminder->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(reminder));
        QTRY_COMPARE(QApplication::activeWindow(), reminder.data());
        const auto press = [&reminder, key] {
            QWidget* focus = reminder->focusWidget();
            QTest::keyClick(focus ? focus : reminder.data(), Qt::Key(key));
        };
        press();
        QVERIFY2(reminder && reminder->isVisible(), "a key in the moment after it showed closed it");
        now += KeyHold::holdMs;
        press();
        QTRY_VERIFY(!reminder); // closed, and freed
    }

    // The reminder's renewal opens the shop's renewal page with the listed phones, also when none is listed
    // any more.
    void renewalFromTheReminder_data()
    {
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("two listed phones") << QStringList{ids.at(2), ids.at(0)} << QStringList{ids.at(0), ids.at(2)};
        QTest::newRow("phones no longer listed") << QStringList{QStringLiteral("D99999999")} << QStringList();
    }

    void renewalFromTheReminder()
    {
        QFETCH(QStringList, asked);
        QFETCH(QStringList, sent);

        setExpiry(3 * day);
        openWindow(QString());
        QCOMPARE(reminders().size(), 1);
        ExpirationReminder* reminder = reminders().first();
        QTRY_VERIFY(reminder->isVisible());
        VERIFY_LOOKS_RIGHT(reminder);
        emit reminder->renewalDevice(asked);
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->currentIndex(), 1);
        MyWebView* shop = window->shopWebView();
        QVERIFY(shop->loadingOverlay()->isVisibleTo(shop));
        QTRY_VERIFY(shop->webView()->url().toString(QUrl::FullyEncoded).startsWith(
            BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=1&token=") + f.service.validToken() +
            QStringLiteral("&t=")));
        QCOMPARE(handedToShop(), sent);
    }

    // Of an account of 2,000 devices, the page lists the one expired, the one with 6 days 23 hours left and the
    // one without an expiry, not the one with 7 days and an hour left nor the others; each with its expiry in
    // local time on one line, nothing wider than the page. Its buttons are in sight without scrolling, and its
    // renewal asks for the listed phones.
    void pageListsThePhonesThatExpireSoon()
    {
        ServiceDevices& devices = f.service.devices();
        devices.addRows(largeAccount - devices.ids().size());
        const QStringList all = devices.ids();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        devices.setExpiry(all.first(), now.addDays(30));
        devices.setExpiry(all.at(700), now.addSecs(-day));
        devices.setExpiry(all.at(1200), now.addSecs(6 * day + 23 * 3600));
        devices.setExpiry(all.at(1500), now.addSecs(7 * day + 3600));
        QJsonObject undated = devices.rows().last().toObject();
        undated.remove(QStringLiteral("ExpirationTime"));
        devices.addRow(undated);
        const QStringList expiring{all.at(700), all.at(1200), all.last()};
        const auto localTime = [](const QDateTime& at) {
            return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        };
        const QStringList rows{expiring.at(0) + QLatin1Char('|') + localTime(now.addSecs(-day)) + QStringLiteral("|过期"),
                               expiring.at(1) + QLatin1Char('|') + localTime(now.addSecs(6 * day + 23 * 3600))
                                   + QStringLiteral("|6天"),
                               expiring.at(2) + QStringLiteral("|无|过期")};

        openWindow(QString());
        QCOMPARE(reminders().size(), 1);
        ExpirationReminder* reminder = reminders().first();
        QTRY_VERIFY(reminder->isVisible());
        QWebEngineView* view = reminder->webView();
        QTRY_VERIFY_WITH_TIMEOUT(!pagetools::shownElement(view, QStringLiteral("#quiet7")).isNull(), 30000);
        // Each row: its id, expiry and time left, each cell's text on one line.
        const QVariant listed = pagetools::evaluate(view->page(), QStringLiteral(
            "Array.from(document.querySelectorAll('#content tr')).slice(1).map(function (row) {"
            "  return Array.from(row.cells).filter(function (c, i) { return i !== 1; }).map(function (cell) {"
            "    const range = document.createRange();"
            "    range.selectNodeContents(cell);"
            "    const tops = new Set(Array.from(range.getClientRects())"
            "                           .map(function (b) { return Math.round(b.top); }));"
            "    return tops.size === 1 ? cell.textContent : cell.textContent + ' over ' + tops.size + ' lines';"
            "  }).join('|');"
            "})"));
        QCOMPARE(listed.toStringList(), rows);
        QVERIFY(pagetools::evaluate(view->page(), QStringLiteral(
            "(function (list) {"
            "  return document.documentElement.scrollWidth <= innerWidth && list.scrollWidth <= list.clientWidth;"
            "})(document.getElementById('content'))")).toBool());
        for (const char* button : {"renew", "toRenewal", "quiet1", "quiet7", "home", "close"})
            QVERIFY2(!pagetools::shownElement(view, QLatin1Char('#') + QLatin1String(button)).isNull(), button);
        QVERIFY(pagetools::waitUntilPainted(view, 20000));
        visualcheck::keepPicture(reminder, QStringLiteral("reminder_expiring_of_2000"));

        const QPointer<ExpirationReminder> open(reminder);
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {},
                          pagetools::shownElement(view, QStringLiteral("#renew")).center());
        QTRY_VERIFY_WITH_TIMEOUT(open.isNull(), 20000);
        QStringList handed = handedToShop();
        handed.sort();
        QStringList sorted = expiring;
        sorted.sort();
        QCOMPARE(handed, sorted);
    }
};

ORV_GL_TEST_MAIN(TestExpiryReminder)
#include "tst_expiryreminder.moc"
