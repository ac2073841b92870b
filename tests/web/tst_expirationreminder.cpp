// The expiry reminder with the test service's page: the quiet date its page stores, a renewal that reaches the
// receiver before the dialog goes, the renewal route's resize, and the ways the dialog closes (and deletes itself).

#include "appoptions.h"
#include "expirationreminder.h"
#include "gltestmain.h"
#include "popupwindows.h"
#include "screenframe.h"
#include "screenplacement.h"
#include "servicedevices.h"
#include "sitefixture.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QDateTime>
#include <QDesktopWidget>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QWebEngineView>

namespace {

// The route in the page's reports, without the host; closedByItsPageBeforeItShows waits for it to
// know that the reminder's page has run.
const QString reminderPage = QStringLiteral("/#/daoqi");

// The file name is relative, so it is looked up in the current working directory. A missing key
// gives an empty string, which is what the rows that store nothing expect.
QString storedDate()
{
    return QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).value(QStringLiteral("day_expiration_reminder")).toString();
}

} // namespace

// The dialog deletes itself on closing, so the tests hold it in a QPointer and take null as the
// sign that it has closed. The site is started once and shared by every test, with init resetting
// it before each one.
class TestExpirationReminder : public QObject {
    Q_OBJECT
    SiteFixture site;

    // A reminder shown as the main window shows it, once its page shows its buttons.
    static QPointer<ExpirationReminder> openReminder()
    {
        QPointer<ExpirationReminder> dialog = new ExpirationReminder(nullptr);
        resizeOnScreen(dialog, QSize(378, 741));
        dialog->show();
        // QVERIFY expands to a bare return, which a function with a result cannot use, so the
        // outcome is dropped. If the button has not appeared after 20 s, the dialog is returned
        // all the same and the caller's own checks have to notice.
        [[maybe_unused]] const bool built = QTest::qWaitFor([&] {
            return pagetools::evaluate(dialog->webView()->page(), QStringLiteral("!!document.getElementById('renew')")).toBool();
        }, 20000);
        return dialog;
    }

    // The command is put between quotes, but data is pasted in as JavaScript source: "7" arrives
    // as the number 7 and "undefined" as no value at all. runJavaScript returns before the script
    // has run, so callers must wait for the effect.
    static void sendFromPage(ExpirationReminder* dialog, const QString& command, const QString& data)
    {
        dialog->webView()->page()->runJavaScript(QStringLiteral("window.sitePage.send('%1', %2);").arg(command, data));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(site.start());
        // Phones its page lists: they expire within a week.
        ServiceDevices& devices = site.service.devices();
        devices.addRows(2);
        for (const QString& id : devices.ids())
            devices.setExpiry(id, QDateTime::currentDateTimeUtc().addDays(3));
    }

    void init()
    {
        site.reset();
        // This runs before the test creates its spy, so the clearing is not counted as a change.
        // Without it the date left by the "7 days" row would already be in place when
        // theSameDateTwiceIsStoredOnce starts, and its one expected change would be missing.
        AppOptions::instance().day_expiration_reminder.set(QString());
    }

    void closingForDaysStoresTheDate_data()
    {
        QTest::addColumn<QString>("days");
        QTest::addColumn<int>("ahead"); // -1: nothing stored
        QTest::newRow("1 day") << "1" << 1;
        QTest::newRow("7 days") << "7" << 7;
        QTest::newRow("0") << "0" << -1;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("none") << "undefined" << -1;
    }

    void closingForDaysStoresTheDate()
    {
        QFETCH(QString, days);
        QFETCH(int, ahead);
        QSignalSpy changed(&AppOptions::instance().day_expiration_reminder, &StringOption::valueChanged);
        QPointer<ExpirationReminder> dialog = openReminder();
        QVERIFY(dialog);
        // A row with -1 expects the empty text that init left behind; a row with 7 expects the
        // date a week from today, in the format the option holds.
        const QString expected = ahead < 0 ? QString() : QDate::currentDate().addDays(ahead).toString(QStringLiteral("yyyy-MM-dd"));
        sendFromPage(dialog, QStringLiteral("closeWindow"), days);
        // The page's message is handled asynchronously, so the option and the file are compared
        // only once the dialog has gone.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
        QCOMPARE(AppOptions::instance().day_expiration_reminder.get(), expected);
        QCOMPARE(storedDate(), expected);
        QCOMPARE(changed.size(), ahead < 0 ? 0 : 1);
    }

    void theSameDateTwiceIsStoredOnce()
    {
        QSignalSpy changed(&AppOptions::instance().day_expiration_reminder, &StringOption::valueChanged);
        // One spy covers both rounds, and init does not run between them: the option goes from
        // empty to the date, then is given the same date again, and only the first step may
        // signal.
        for (int round = 0; round < 2; ++round) {
            QPointer<ExpirationReminder> dialog = openReminder();
            SiteFixture::click(dialog->webView()->page(), QStringLiteral("quiet7"));
            QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
        }
        QCOMPARE(changed.size(), 1);
        QCOMPARE(storedDate(), QDate::currentDate().addDays(7).toString(QStringLiteral("yyyy-MM-dd")));
    }

    void aRenewalReachesTheReceiverBeforeTheDialogCloses()
    {
        QPointer<ExpirationReminder> dialog = openReminder();
        QStringList renewed;
        bool openWhenRenewed = false;
        // The dialog's state has to be sampled inside the slot, because after the wait below it no
        // longer exists. The null check comes first so that a dialog already deleted counts as not
        // open.
        connect(dialog, &ExpirationReminder::renewalDevice, this, [&](const QStringList& idList) {
            renewed = idList;
            openWhenRenewed = dialog && dialog->isVisible();
        });
        SiteFixture::click(dialog->webView()->page(), QStringLiteral("renew"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
        QCOMPARE(renewed, site.service.devices().ids());
        QVERIFY(openWhenRenewed);
    }

    // Both steps use one dialog: the first click moves the page to another route in the same view,
    // the second ends the dialog from there.
    void theRenewalRouteResizesAndTheHomePageCloses()
    {
        QPointer<ExpirationReminder> dialog = openReminder();
        QVERIFY(pagetools::waitUntilPainted(dialog->webView(), 20000));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("即将到期提醒"));
        VERIFY_LOOKS_RIGHT(dialog.data());
        visualcheck::keepPicture(dialog, QStringLiteral("reminder-before-renewal"));

        SiteFixture::click(dialog->webView()->page(), QStringLiteral("toRenewal"));
        // As large as the free area where that is smaller.
        const QSize renewal = QSize(1274, 800).boundedTo(screenframe::available().size());
        // boundedTo limits each side on its own: with a free area of 1280 x 720 the expected size
        // is 1274 x 720.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->size(), renewal, 20000);
        // The route's own render, then the dialog's one reload at the new size.
        QVERIFY(site.waitReports(QStringLiteral("devices"), QStringLiteral("/#/device-renewal"), 2));
        QVERIFY(dialog->webView()->url().toString().contains(QStringLiteral("#/device-renewal")));
        // Centred on the screen, and wholly on it where the screen is smaller.
        const QRect desktop = QApplication::desktop()->geometry();
        // Centring goes by the whole desktop, clamping by the free area. On a 1920 x 1080 desktop
        // with room enough the corner is at (323, 140).
        const QPoint centred((desktop.width() - renewal.width()) / 2, (desktop.height() - renewal.height()) / 2);
        QCOMPARE(dialog->pos(), clampInside(QRect(centred, renewal), screenframe::available()));
        QTRY_VERIFY_ON_SCREEN(dialog.data());
        // Two phones of four cells each.
        QTRY_VERIFY_WITH_TIMEOUT(pagetools::evaluate(dialog->webView()->page(),
                                                     QStringLiteral("document.querySelectorAll('td').length === 8"))
                                     .toBool(),
                                 20000);
        QVERIFY(pagetools::waitUntilPainted(dialog->webView(), 20000));
        visualcheck::keepPicture(dialog, QStringLiteral("reminder-after-renewal"));

        SiteFixture::click(dialog->webView()->page(), QStringLiteral("home"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
    }

    // The main window shows the reminder 500 ms after creating it; its page may close it before that.
    void closedByItsPageBeforeItShows()
    {
        // Built by hand because openReminder would show it at once.
        QPointer<ExpirationReminder> dialog = new ExpirationReminder(nullptr);
        // The report shows that the page is running, so the command sent below finds its receiver
        // even though the dialog is still hidden.
        QVERIFY(site.waitReports(QStringLiteral("devices"), reminderPage, 1));
        showAfter(dialog, 500);
        sendFromPage(dialog, QStringLiteral("closeWindow"), QStringLiteral("0"));
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 20000);
        // The witness is scheduled after the dialog has gone and with a longer delay, so once it
        // is visible the dialog's own 500 ms have passed too. A delayed show that still reached
        // for the deleted dialog would have happened by then.
        QWidget witness;
        showAfter(&witness, 600);
        QTRY_VERIFY_WITH_TIMEOUT(witness.isVisible(), 20000);
    }
};

ORV_GL_TEST_MAIN(TestExpirationReminder)
#include "tst_expirationreminder.moc"
