// Rules of the web popups that run without a page: page addresses, the reminder's quiet date and renewal
// route, a dialog shown later that may close first, and a popup kept above a window that is deleted.

#include "expirationreminder.h"
#include "pageaddress.h"
#include "ownedwindows.h"
#include "popupwindows.h"

#include <QDialog>
#include <QPointer>
#include <QWindow>
#include <QtTest>

class TestWebRules : public QObject {
    Q_OBJECT
private slots:
    // A value that itself looks like a placeholder must survive. Chained QString::arg calls would
    // turn "a%2b" with "17" into token=a17b&t=17, as the second call also replaces the %2 brought
    // in by the first value.
    void fillRouteReplacesEachPlaceholderOnce_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("filled");
        QTest::newRow("token and time") << "/#/PC-reName?token=%1&t=%2" << QStringList{"abc", "17"}
                                        << "/#/PC-reName?token=abc&t=17";
        QTest::newRow("a value holding %2 stays") << "/#/PC-reId?token=%1&t=%2" << QStringList{"a%2b", "17"}
                                                  << "/#/PC-reId?token=a%2b&t=17";
        // The inserted text is not scanned again: the %1 inside "x%1y" stays, though a value for
        // %1 exists.
        QTest::newRow("one value") << "/#/daoqi?token=%1" << QStringList{"x%1y"} << "/#/daoqi?token=x%1y";
        // With one value given, %3 has nothing to replace it and the final % has no digit, so both
        // stay as they are.
        QTest::newRow("no such value, a lone %") << "a%3b%" << QStringList{"x"} << "a%3b%";
    }

    void fillRouteReplacesEachPlaceholderOnce()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, values);
        QFETCH(QString, filled);
        QCOMPARE(fillRoute(pattern, values), filled);
    }

    void addressValuesArePercentEncoded_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << "tok123" << "tok123";
        // A bare & would start another parameter and a bare # is a delimiter too, so both must be
        // encoded for the value to arrive whole.
        QTest::newRow("& and #") << "a&b#c" << "a%26b%23c";
        // The % is encoded as well, to %25. A value that already looks encoded therefore decodes
        // once to "x%2By+z" as it was given, not to "x+y+z".
        QTest::newRow("%2B and +") << "x%2By+z" << "x%252By%2Bz";
        // One character becomes its three UTF-8 bytes, each written as a % and two hex digits.
        QTest::newRow("non-ASCII") << "名" << "%E5%90%8D";
    }

    void addressValuesArePercentEncoded()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(addressValue(value), encoded);
        // Decoding the expected text checks the table row itself: an encoding that loses something
        // would not give the value back.
        QCOMPARE(QUrl::fromPercentEncoding(encoded.toUtf8()), value);
        // The "," between ids stays.
        QCOMPARE(addressIds(value + QStringLiteral(",D2")), encoded + QStringLiteral(",D2"));
    }

    void quietDateIsDaysAhead_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("date");
        QTest::newRow("1 day") << 1 << "2026-03-01";
        QTest::newRow("7 days") << 7 << "2026-03-07";
        // QString compares null and empty as equal, so either result passes for 0 and negative
        // days.
        QTest::newRow("0 stores nothing") << 0 << "";
        QTest::newRow("-1 stores nothing") << -1 << "";
    }

    void quietDateIsDaysAhead()
    {
        QFETCH(int, days);
        QFETCH(QString, date);
        // A fixed moment keeps the rows independent of the clock. One minute before midnight on
        // the last day of February 2026 makes the count cross a month: 1 day gives 1 March, 7 days
        // give 7 March.
        const QDateTime lateFebruary(QDate(2026, 2, 28), QTime(23, 59));
        QCOMPARE(reminderQuietDate(days, lateFebruary), date);
    }

    void renewalRouteCountsOncePerArrival_data()
    {
        // The route sits in the fragment, behind the #, so it is not part of the URL's path.
        const QUrl renewal(QStringLiteral("http://127.0.0.1:1/#/device-renewal?token=a"));
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QUrl>("lastHandled");
        QTest::addColumn<bool>("arrives");
        QTest::newRow("first arrival") << renewal << QUrl() << true;
        // The same address as the one last handled is a reload and must not count again. The next
        // row differs only by "&x=1" and does count, so the whole address is compared, not just
        // the route.
        QTest::newRow("its own reload") << renewal << renewal << false;
        QTest::newRow("another renewal address") << QUrl(renewal.toString() + QStringLiteral("&x=1")) << renewal << true;
        QTest::newRow("another route") << QUrl(QStringLiteral("http://127.0.0.1:1/#/daoqi?token=a")) << QUrl() << false;
        // The last handled address is empty here, so only the spelling of the route can make this
        // false.
        QTest::newRow("case matters") << QUrl(QStringLiteral("http://127.0.0.1:1/#/Device-Renewal")) << QUrl() << false;
    }

    void renewalRouteCountsOncePerArrival()
    {
        QFETCH(QUrl, url);
        QFETCH(QUrl, lastHandled);
        QFETCH(bool, arrives);
        QCOMPARE(arrivesAtRenewal(url, lastHandled), arrives);
    }

    // The reminder's page may close it within the 500 ms before it shows: the pending show must not touch it.
    void aDialogClosedBeforeItsShowIsNotTouched()
    {
        // The QPointer turns null when the dialog is destroyed, which lets the test see the
        // deletion without touching freed memory.
        QPointer<QDialog> dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        showAfter(dialog, 500);
        dialog->close();
        // Delete-on-close uses a deferred delete that needs the event loop, so the check has to
        // keep events running until it happens.
        QTRY_VERIFY(dialog.isNull());
        QDialog witness;
        showAfter(&witness, 600); // started later, so it fires after the first would have
        // The first dialog is gone and can't be asked anything. Getting here without a crash,
        // after its 500 ms have passed, is the proof.
        QTRY_VERIFY_WITH_TIMEOUT(witness.isVisible(), 10000);
    }

    void aDialogShowsAfterTheDelay()
    {
        QDialog dialog;
        showAfter(&dialog, 500);
        // No events have run since the call, so this holds however slow the machine is.
        QVERIFY(!dialog.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isVisible(), 10000);
    }

    // A secondary window is deleted when it closes; the popup it asked for outlives it and stays usable.
    void aPopupKeptAboveAWindowOutlivesIt()
    {
        QWidget mainWindow;
        mainWindow.show();
        // Declared after its parent, so it is destroyed first. In the other order the parent would
        // delete a child that lives on the stack.
        QDialog popup(&mainWindow);
        popup.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        // Lives on the heap because closing deletes it.
        auto* control = new QWidget;
        control->setAttribute(Qt::WA_DeleteOnClose);
        control->show();

        belongTo(&popup, control);
        popup.show();
        // The QWidget parent must stay the main window: Qt deletes child widgets with their
        // parent, so a popup reparented to the control would die with it. Only the native window's
        // transient parent moves.
        QCOMPARE(popup.parentWidget(), &mainWindow);
        QCOMPARE(popup.windowHandle()->transientParent(), control->windowHandle());

        QPointer<QWidget> guard(control);
        control->close();
        QTRY_VERIFY(guard.isNull());
        // With the control gone the popup falls back to the main window rather than keeping a
        // pointer to a deleted window.
        QCOMPARE(popup.windowHandle()->transientParent(), mainWindow.windowHandle());
        popup.hide();
        popup.show(); // another page in the same popup
        QVERIFY(popup.isVisible());
        QCOMPARE(popup.windowHandle()->transientParent(), mainWindow.windowHandle());
    }

    void aPopupCanBeReleasedAndKeptAboveAnother()
    {
        QWidget mainWindow;
        mainWindow.show();
        QDialog popup(&mainWindow);
        popup.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        QWidget first;
        QWidget second;
        first.show();
        second.show();
        belongTo(&popup, &first);
        // The later call wins: the popup has one transient parent, and the first window no longer
        // matters.
        belongTo(&popup, &second);
        popup.show();
        QCOMPARE(popup.windowHandle()->transientParent(), second.windowHandle());
        // Null releases the popup to its parent's window, and this takes effect while the popup is
        // visible, with no hide and show between.
        belongTo(&popup, nullptr);
        QCOMPARE(popup.windowHandle()->transientParent(), mainWindow.windowHandle());
    }
};

QTEST_MAIN(TestWebRules)
#include "tst_webrules.moc"
