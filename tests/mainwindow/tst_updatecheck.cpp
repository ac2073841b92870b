// The version check of the real main window against the test service's software information. This test runs
// from a folder of its own, where it places (or not) an updater that only records its command line; the
// browser is a URL handler of the test. Also the notice marquee in the window's title area.

#include "bulletinwidget.h"
#include "defaultroutes.h"
#include "gltestmain.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "visualcheck.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>

using namespace mainwindowfixture;

namespace {

// The log line counted to tell that the client took the announced version as no newer than its
// own.
const QString upToDate = QStringLiteral("当前版本已经是最新版本");
const QString reinstallText = QStringLiteral("更新程序不存在，请在官网重新下载安装\r\n最新版本解决，官网：");

// Placing and removing the updater both go through this path beside the test's executable, so the
// two can't drift apart.
QString updaterPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/update");
}

// An updater that writes its arguments, one a line, and the archive hosts the client handed it to the file the
// test names, and nothing else.
void placeUpdater(bool executable)
{
    QFile script(updaterPath());
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The record is written under a ".part" name and then renamed: the test reads it as soon as it
    // exists, so it must never be seen half written.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" \"hosts=$ORVANTA_UPDATE_HOSTS\" > \"$ORV_UPDATER_RECORD.part\" && "
                 "mv \"$ORV_UPDATER_RECORD.part\" \"$ORV_UPDATER_RECORD\"\n");
    script.close();
    const QFile::Permissions readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // Without the execute bits the file exists but can't be started, which tests a failed start
    // apart from a missing updater.
    QVERIFY(script.setPermissions(executable ? readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther
                                             : readable));
}

} // namespace

// Each row of checkAgainstTheService has the service announce a version, builds a MainWindow,
// which runs the check while it is constructed, and then looks at four traces: the captured log,
// the modal windows, the URLs opened and the updater's record file. init clears the traces kept
// between rows, and cleanup takes back what the row placed and announced.
class TestUpdateCheck : public QObject {
    Q_OBJECT
    Fixture f;
    QList<QUrl> opened;
    QString record;

public slots:
    void openUrl(const QUrl& url) { opened << url; }

private slots:
    void initTestCase()
    {
        f.start();
        qputenv("ORVANTA_MAKER_URL", f.service.tlsBaseUrl().toUtf8()); // before the first use of the setting
        // Qt calls the handler by its name, so openUrl has to stay a slot. Only https addresses
        // come here.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        qInstallMessageHandler(logcapture::handler);
    }

    void init()
    {
        f.prepare();
        opened.clear();
        logcapture::clear();
        record = f.folder->filePath(QStringLiteral("updater-arguments.txt"));
        // The updater inherits this variable through the client's process and learns from it where
        // to write.
        qputenv("ORV_UPDATER_RECORD", QFile::encodeName(record));
        // The updater lies outside the fixture's folder, so one left by an interrupted run would
        // spoil the rows that expect none.
        QFile::remove(updaterPath());
    }

    void cleanup()
    {
        QFile::remove(updaterPath());
        // A newer version left announced would also meet the next window built, such as the
        // marquee test's.
        f.service.announceVersion(DefaultRoutes::currentVersion());
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    // The expected numbers follow from taking the parts left to right, number = number * 100 +
    // part, a part that is no number counting as 0: "v3.2.54" gives 3, then 302, then 30254.
    void versionToInt_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("number");
        QTest::newRow("release") << "v3.2.54" << 30254;
        QTest::newRow("two digits in the middle") << "v3.10.1" << 31001;
        // Missing parts are not filled up: 3 * 100 + 2 is 302, not 30200.
        QTest::newRow("no v, two parts") << "3.2" << 302;
        QTest::newRow("empty part") << "v3..5" << 30005;
        QTest::newRow("part not a number") << "v3.2.x" << 30200;
        // Only a lower-case "v" is dropped, so "V3" counts as 0 and 2 * 100 + 54 remains.
        QTest::newRow("upper-case V") << "V3.2.54" << 254;
        // 1 * 100 + 100 is 200, then 20000: the same number as "v2.0.0" in the next row.
        QTest::newRow("part of 100 overlaps") << "v1.100.0" << 20000;
        QTest::newRow("same number") << "v2.0.0" << 20000;
    }

    void versionToInt()
    {
        QFETCH(QString, version);
        QFETCH(int, number);
        // The leading "::" reaches the client's function, which this slot of the same name hides.
        QCOMPARE(::versionToInt(version), number);
        // The service rows are built around this number: 30253 is lower, 30254 the same, 30300
        // newer. A new APP_VERSION means changing them and the updater's expected arguments too.
        QCOMPARE(::versionToInt(APP_VERSION), 30254);
    }

    void checkAgainstTheService_data()
    {
        QTest::addColumn<QString>("announced");
        // Empty: the release over TLS; "localhost": there, by that name; "other port": on the second TLS port.
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("updater"); // "none", "runs" or "not executable"
        QTest::addColumn<bool>("token");
        QTest::addColumn<QString>("outcome"); // "stays", "updater" or "site"
        QTest::addColumn<QString>("hostsSetting"); // "updateHosts" of "set.ini", "{port}" the TLS port; empty: none

        QTest::newRow("same version") << "30254" << QString() << "runs" << true << "stays" << QString();
        QTest::newRow("empty version") << "" << QString() << "runs" << true << "stays" << QString();
        // The service announces a plain number; the dotted form is not converted, though
        // versionToInt would make 30300 of it.
        QTest::newRow("version not a number") << "3.3.0" << QString() << "runs" << true << "stays" << QString();
        QTest::newRow("lower version") << "30253" << QString() << "runs" << true << "stays" << QString();
        QTest::newRow("newer: the updater") << "30300" << QString() << "runs" << true << "updater" << QString();
        QTest::newRow("newer, no token: the updater, no sign-in") << "30300" << QString() << "runs" << false
                                                                  << "updater" << QString();
        QTest::newRow("newer, no updater: the web site") << "30300" << QString() << "none" << true << "site" << QString();
        QTest::newRow("newer, the updater does not start: the web site")
            << "30300" << QString() << "not executable" << true << "site" << QString();
        // In the refused rows a working updater is in place, so a missing record shows that the
        // address alone stopped it.
        QTest::newRow("newer over http: nothing starts") << "30300" << "http://127.0.0.1:9/release/1.rar" << "runs"
                                                         << true << "stays" << QString();
        // Hosts are compared by name: "localhost" is refused although the service itself is
        // reached as 127.0.0.1.
        QTest::newRow("newer on another https host: nothing starts")
            << "30300" << "localhost" << "runs" << true << "stays" << QString();
        QTest::newRow("newer on the service's host, another port: nothing starts")
            << "30300" << "other port" << "runs" << true << "stays" << QString();
        QTest::newRow("newer on a host the settings name with its port: the updater")
            << "30300" << "localhost" << "runs" << true << "updater" << "localhost:{port}";
        QTest::newRow("newer on a host the settings name without a port (443): nothing starts")
            << "30300" << "localhost" << "runs" << true << "stays" << "localhost";
    }

    void checkAgainstTheService()
    {
        QFETCH(QString, announced);
        QFETCH(QString, archive);
        QFETCH(QString, updater);
        QFETCH(bool, token);
        QFETCH(QString, outcome);
        QFETCH(QString, hostsSetting);
        const QString release = QStringLiteral("/release/1.rar");
        const QString port = QString::number(QUrl(f.service.tlsBaseUrl()).port());
        if (archive == QLatin1String("localhost"))
            archive = QStringLiteral("https://localhost:") + port + release;
        else if (archive == QLatin1String("other port"))
            archive = f.service.otherTlsBaseUrl() + release;
        hostsSetting.replace(QStringLiteral("{port}"), port);
        // The temporary QSettings writes the file when it is destroyed at the end of this
        // statement, before the window is built.
        if (!hostsSetting.isEmpty())
            QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).setValue(QStringLiteral("updateHosts"), hostsSetting);
        f.service.announceVersion(announced, archive);
        if (updater != QLatin1String("none"))
            placeUpdater(updater == QLatin1String("runs"));
        // With no token a sign-in window could come up first; it would show in `boxes`, which must
        // stay empty when the updater runs.
        if (!token)
            setLoginToken(QString());

        QStringList boxes; // the modal windows shown, by their texts; each is confirmed
        QObject driver;
        // Held in a std::function so that it can name itself and wait for the next modal window
        // after each one it handles.
        std::function<void(QWidget*)> confirm = [&](QWidget* modal) {
            QStringList texts;
            for (const QLabel* label : modal->findChildren<QLabel*>())
                texts << label->text();
            // All labels are joined into one text, so the message is later looked for with
            // contains, not compared whole.
            boxes << texts.join(QLatin1Char('|'));
            if (auto* ok = modal->findChild<QPushButton*>(QStringLiteral("pButtonOk")))
                ok->click();
            else
                modal->close();
            onModal(&driver, confirm);
        };
        // Set before the window is built: a modal window opened inside the constructor would
        // otherwise hold the test there.
        onModal(&driver, confirm);
        QPointer<MainWindow> window = new MainWindow; // deletes itself on close, as in the client

        // Nothing is waited for here: the check must be finished when the constructor returns.
        if (outcome == QLatin1String("stays")) {
            QVERIFY(window);
            QVERIFY(boxes.isEmpty());
            QVERIFY(!QFile::exists(record));
            QVERIFY(opened.isEmpty());
            // An empty or unreadable version also counts as up to date and is logged once; a
            // refused archive logs the address message instead.
            QCOMPARE(logcapture::count(upToDate), archive.isEmpty() ? 1 : 0);
            if (!archive.isEmpty())
                QCOMPARE(logcapture::count(
                             QStringLiteral("the archive address is not https on a host of the service or the settings")),
                         1);
            delete window;
            QCOMPARE(f.endCodes, QList<int>{0});
            return;
        }
        // The QPointer turns null when the window deletes itself, so the window must not be
        // touched after this.
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 30000); // closed, and gone with the process
        QCOMPARE(f.endCodes, QList<int>{0});
        QCOMPARE(logcapture::count(upToDate), 0);
        if (outcome == QLatin1String("updater")) {
            // The updater is a process of its own and may write its record only after the window
            // has gone.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 30000);
            QFile file(record);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString hosts = QStringLiteral("hosts=127.0.0.1:") + port + (hostsSetting.isEmpty() ? QString() : "," + hostsSetting);
            // The order is the updater's command line: archive address, own version, new version,
            // process id and program name; the hosts line comes from the environment.
            QCOMPARE(QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                     QStringList({archive.isEmpty() ? f.service.tlsBaseUrl() + release : archive, QStringLiteral("30254"),
                                  QStringLiteral("30300"), QString::number(QCoreApplication::applicationPid()),
                                  QStringLiteral("tst_updatecheck"), hosts}));
            QVERIFY(boxes.isEmpty()); // neither a message nor the sign-in
            QVERIFY(opened.isEmpty());
        } else {
            // One message and one page opened: the fallback is the same whether the updater is
            // missing or fails to start.
            QCOMPARE(boxes.size(), 1);
            QVERIFY2(boxes.first().contains(reinstallText + productSiteDomain()),
                     qPrintable(boxes.first()));
            QCOMPARE(opened, QList<QUrl>{QUrl(f.service.tlsBaseUrl() + QLatin1Char('/'))});
            QVERIFY(!QFile::exists(record));
        }
    }

    // The maker's notice scrolls in the title area, right of the side column.
    void theNoticeScrollsInTheTitleArea()
    {
        const auto window = signedInWindow();
        BulletinWidget* marquee = window->noticeMarquee();
        QVERIFY(marquee);
        QCOMPARE(marquee->parentWidget(), window.get());
        window->resize(1400, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(window->width(), 1400);
        // The strip starts at x 360 and is 1030 wide, so it ends at 1390, 10 short of the window's
        // width of 1400.
        QTRY_COMPARE(marquee->geometry(), QRect(360, 38, 1030, 30));
        // The notice's text may come after the window shows, hence the long wait.
        QTRY_VERIFY_WITH_TIMEOUT(!marquee->text().isEmpty(), 30000);
        QVERIFY(marquee->isVisible());
        // Scrolled in part of the way: the text lies inside the strip.
        QTRY_VERIFY_WITH_TIMEOUT(marquee->offset() > 300 && marquee->offset() < 700, 60000);
        visualcheck::keepPicture(window.get(), QStringLiteral("mainwindow-notice-marquee"));
    }
};

ORV_GL_TEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
