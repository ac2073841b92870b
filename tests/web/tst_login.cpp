// The sign-in dialog over the test service's real login page over TLS.

#include "accountroutes.h"
#include "gltestmain.h"
#include "globals.h"
#include "login.h"
#include "modaldriver.h"
#include "pagetools.h"
#include "sanitizerwaits.h"
#include "testservice.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineView>

// Runs the sign-in dialog against a local test service and checks what each outcome leaves behind:
// the dialog's result, the token, the requests the service saw and the settings file. Service
// origin, CA variable, working folder and login token belong to the whole process, so init() sets
// the last three anew and empties the request record before each test. Where exec() blocks, the
// clicks and time limits are queued before it.
class TestLogin : public QObject {
    Q_OBJECT
    TestService service;
    TestService other; // with a CA of its own, which the client does not trust
    std::unique_ptr<QTemporaryDir> folder;

    QStringList accountRequests() const { return AccountRoutes::signInCallsSeen(service); }

    // The login page has loaded and painted its button.
    static bool waitForPage(Login& dialog)
    {
        return pagetools::waitUntilPainted(dialog.webView(), pageLoadWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        QVERIFY(other.start());
        setServiceOrigin(service.tlsBaseUrl());
    }

    void init()
    {
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(folder->path())); // "set_cloud.ini" is read where the client runs
        setLoginToken(QString());
        service.clearRequests();
    }

    void signInThroughThePage()
    {
        Login dialog(nullptr);
        dialog.show();
        QVERIFY(waitForPage(dialog));
        VERIFY_LOOKS_RIGHT(&dialog);
        visualcheck::keepPicture(&dialog, QStringLiteral("login"));

        // exec() blocks until the dialog ends, so the click is queued first and runs inside
        // exec()'s event loop. With the dialog as context, it is dropped if the dialog is gone.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.webView()->page()->runJavaScript(QStringLiteral("document.getElementById('login').click();"));
        });
        QTimer::singleShot(30000, &dialog, &QDialog::reject); // a page that never signs in fails, not hangs
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(service.requests(QStringLiteral("/api/user/Login")).size(), 1);
        // The account calls may still be under way when exec() returns. Waiting for their number
        // first lets the next line compare the full list, order included.
        QTRY_COMPARE(accountRequests().size(), 3);
        QCOMPARE(accountRequests(), AccountRoutes::signInCalls);
        QTRY_COMPARE(loginToken(), service.validToken()); // the captured token, then its refresh
        QVERIFY(dialog.tokenKeeper().isRefreshing());
        // QTRY_COMPARE evaluates the whole expression again on each try, so a new QSettings looks
        // at the file as it is by then.
        QTRY_COMPARE(QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat).value(QStringLiteral("groups/size")).toInt(), 2);
        QTRY_COMPARE(userInfo().UID, 1001);
    }

    void aWrongPasswordShowsAnError()
    {
        Login dialog(nullptr);
        dialog.show();
        QVERIFY(waitForPage(dialog));
        // Replaces just the password; the other fields stay as the page filled them.
        dialog.webView()->page()->runJavaScript(QStringLiteral(
            "document.getElementById('password').value = 'wrong'; document.getElementById('login').click();"));
        QTRY_COMPARE(pagetools::evaluate(dialog.webView()->page(), QStringLiteral("document.getElementById('error').textContent")).toString(),
                     QStringLiteral("账号或密码错误"));
        // result() is 0 for a dialog that has not finished as well as for a rejected one, so it is
        // the visibility that shows the dialog still waiting for another attempt.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QVERIFY(loginToken().isEmpty());
        QVERIFY(accountRequests().isEmpty());
    }

    void closingRefuses_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Escape") << true;
        QTest::newRow("the close button") << false;
    }

    void closingRefuses()
    {
        QFETCH(bool, escape);
        Login dialog(nullptr);
        // Has to be set up before exec(), which does not return until this action has closed the
        // dialog.
        onModal(&dialog, [escape](QWidget* modal) {
            if (escape) {
                QTest::keyClick(modal, Qt::Key_Escape);
                return;
            }
            auto* title = modal->findChild<TitleBar*>(QStringLiteral("title"));
            // The title bar keeps its buttons as rectangles, so the click goes to the bar itself,
            // at the centre of the third one.
            const QPoint close = title->buttons[2].rect.center().toPoint();
            QTest::mousePress(title, Qt::LeftButton, {}, close);
            QTest::mouseRelease(title, Qt::LeftButton, {}, close);
        });
        // The time limit ends the dialog with 2, not with reject(): that would give 0, the very
        // result expected below, and a dialog that ignored the user would pass.
        QTimer::singleShot(30000, &dialog, [&dialog] { dialog.done(2); });
        QCOMPARE(dialog.exec(), 0);
        QVERIFY(!dialog.tokenKeeper().isRefreshing());
        QVERIFY(loginToken().isEmpty());
        QVERIFY(accountRequests().isEmpty());
    }

    // A service whose certificate no page accepted before (the engine remembers accepted ones).
    void anotherCasCertificateIsRefused()
    {
        // Set before the dialog is made, because the dialog starts loading its page without being
        // shown.
        setServiceOrigin(other.tlsBaseUrl());
        Login dialog(nullptr);
        QSignalSpy loaded(dialog.webView(), &QWebEngineView::loadFinished);
        QVERIFY(loaded.wait(pageLoadWaitMs));
        // Put back before the comparisons, since a failing one leaves the function at once and the
        // origin is shared by the whole process.
        setServiceOrigin(service.tlsBaseUrl());
        QCOMPARE(loaded.first().first().toBool(), false);
        // The load ended at the certificate: no request for the page reached the other service.
        QVERIFY(other.requests(QStringLiteral("/static/")).isEmpty());
    }
};

ORV_GL_TEST_MAIN(TestLogin)
#include "tst_login.moc"
