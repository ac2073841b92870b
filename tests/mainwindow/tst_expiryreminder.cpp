// The expiry reminder of the first scan report: when it opens (a phone within a week, the stored quiet date),
// that it is considered once per run, that it may be closed by its page before it shows, and that its
// renewal request opens the shop's renewal page for the listed phones.

#include "gltestmain.h"
#include "appoptions.h"
#include "devicemanager.h"
#include "expirationreminder.h"
#include "loadingwidget.h"
#include "mainwindowfixture.h"
#include "mywebview.h"
#include "scanthread.h"
#include "servicedevices.h"
#include "visualcheck.h"
#include "webbridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTabWidget>
#include <QWebEngineView>

using namespace mainwindowfixture;

namespace {

constexpr qint64 day = 86400;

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
        QCOMPARE(reminder->size(), QSize(378, 741));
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
        // The list goes only to a committed document of the service, which is when its page asks for it.
        QTRY_VERIFY_WITH_TIMEOUT(isTrustedPage(shop->webView()->page()), 30000);
        QStringList handed;
        for (const QJsonValue& device :
             QJsonDocument::fromJson(shop->webBridge()->getDeviceList(0).toUtf8()).array())
            handed << device[QLatin1String("DevicesID")].toString();
        QCOMPARE(handed, sent);
    }
};

ORV_GL_TEST_MAIN(TestExpiryReminder)
#include "tst_expiryreminder.moc"
