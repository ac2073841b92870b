// The client program started as a user starts it, against the test service's TLS origin: signing in is
// refused by closing the login window, or a token on the command line signs in without one; signed in with
// phones streaming, it is closed through its title bar and the exit dialog.

#include "accountroutes.h"
#include "phonefarm.h"
#include "sanitizerwaits.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString xdotoolOutput(const QStringList& arguments)
{
    QProcess run;
    run.start(QStringLiteral("xdotool"), arguments);
    run.waitForFinished(20000);
    return QString::fromLatin1(run.readAllStandardOutput());
}

// Where a window lies on the screen; null when it is gone.
QRect windowGeometry(const QString& window)
{
    static const QRegularExpression geometry(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = geometry.match(xdotoolOutput({QStringLiteral("getwindowgeometry"), window}));
    if (!m.hasMatch())
        return QRect();
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

// Whether a window lies wholly outside the screen's top left corner, as the main control window does while
// the main window builds it (shown at (-1000, -1000) and hidden again).
bool offScreen(const QString& window)
{
    const QRect r = windowGeometry(window);
    return r.isValid() && (r.right() < 0 || r.bottom() < 0);
}

// The client's windows that are on screen now.
QStringList visibleWindows(qint64 pid)
{
    QStringList shown;
    const QString found = xdotoolOutput(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    for (const QString& window : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!offScreen(window))
            shown << window;
    }
    return shown;
}

int xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

int clickIn(const QString& window, QPoint at)
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
                    QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// What the screen shows now.
QImage screen()
{
    QProcess run;
    run.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    run.waitForFinished(30000);
    return QImage::fromData(run.readAllStandardOutput(), "PNG");
}

// Whether anything is drawn in `area` of the white device list.
bool drawnOn(const QImage& shot, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (shot.valid(x, y) && qGray(shot.pixel(x, y)) < 200)
                return true;
        }
    }
    return false;
}

// The crash dumps of the client's application folder.
QStringList crashDumps()
{
    return QDir(QFileInfo(QStringLiteral(CLIENT_PATH)).absolutePath() + QStringLiteral("/DumpCrashes"))
        .entryList(QDir::Files);
}

// Places in the client's windows: in the main window the check box of the device list's row `row` and the
// title bar's close button at its right end; in the exit dialog "确定".
QPoint rowCheckBox(int row)
{
    return QPoint(88, 200 + 36 * row);
}

QPoint closeButton(const QRect& window)
{
    return QPoint(window.width() - 24, 21);
}

const QPoint exitConfirmButton(202, 143);

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> client;

    QStringList accountRequests() const { return AccountRoutes::signInCallsSeen(service); }

    void startClient(const QStringList& arguments, QProcess::ProcessChannelMode output = QProcess::ForwardedChannels)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home->path());
        environment.insert(QStringLiteral("ORVANTA_BASE_URL"), service.tlsBaseUrl());
        environment.insert(QStringLiteral("ORVANTA_CA_FILE"), service.caFile());
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        client = std::make_unique<QProcess>();
        client->setProcessEnvironment(environment);
        client->setWorkingDirectory(home->path());
        client->setProcessChannelMode(output);
        client->start(QStringLiteral(CLIENT_PATH), arguments);
        QVERIFY(client->waitForStarted());
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed to see and close the client's windows");
        QVERIFY(service.start());
    }

    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        service.clearRequests();
    }

    void cleanup()
    {
        if (client && client->state() != QProcess::NotRunning) {
            client->kill();
            client->waitForFinished();
        }
        client.reset();
    }

    void closingTheLoginWindowEndsTheClient()
    {
        startClient({});
        QStringList windows;
        QTRY_VERIFY_WITH_TIMEOUT(!(windows = visibleWindows(client->processId())).isEmpty(), 30000);
        QCOMPARE(windows.size(), 1); // the login window only
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests(QStringLiteral("/static/")).isEmpty(), 30000);

        // Centred on the screen, not on the hidden main window.
        const QString login = windows.first();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize size(500, 630);
        QCOMPARE(windowGeometry(login), QRect(screen.topLeft() + QPoint((screen.width() - size.width()) / 2,
                                                                        (screen.height() - size.height()) / 2),
                                              size));

        // The close button at the right end of the login window's title bar.
        QCOMPARE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), login, QStringLiteral("475"),
                          QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")}),
                 0);
        QElapsedTimer sinceClosed;
        sinceClosed.start();
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(client->processId()).isEmpty(), 10000);
        // Nothing more is shown until the client ends by itself.
        while (client->state() != QProcess::NotRunning && sinceClosed.elapsed() < 30000) {
            QVERIFY(visibleWindows(client->processId()).isEmpty());
            client->waitForFinished(100);
        }
        QCOMPARE(client->state(), QProcess::NotRunning);
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 0);
        // The client waits 2000 ms from the moment it took the click; this clock started only once xdotool
        // had sent it and ended, a few ms later at most.
        QVERIFY2(sinceClosed.elapsed() >= 1900, qPrintable(QString::number(sinceClosed.elapsed())));
        QVERIFY(accountRequests().isEmpty());
    }

    void aTokenOnTheCommandLineSignsInWithoutTheLoginWindow()
    {
        startClient({service.validToken()});
        QTRY_COMPARE_WITH_TIMEOUT(accountRequests().size(), 3, 30000);
        QVERIFY(accountRequests().contains(QStringLiteral("/api/user/GetInfo")));
        QVERIFY(service.requests(QStringLiteral("/static/")).isEmpty()); // no login page was loaded
        QCOMPARE(client->state(), QProcess::Running);
        QVERIFY(visibleWindows(client->processId()).isEmpty()); // "showMax" is off: the window stays hidden
    }

    // Four ticked phones streaming, the client closed through its title bar's close button and "确定" in the
    // exit dialog ends at once and cleanly: every worker stopped in time, no crash.
    void closedWithPhonesStreamingThroughTheTitleBarAndTheExitDialog()
    {
        QStringList phones;
        for (int i = 1; i <= 4; ++i) {
            const QString id = service.phones().addPhone(QStringLiteral("VM%1").arg(900 + i, 6, 10, QLatin1Char('0')),
                                                         QSize(360, 640), 15);
            QVERIFY(!id.isEmpty());
            QVERIFY(!service.devices().addPhoneDevice(id, QStringLiteral("云手机 %1").arg(i), i).isEmpty());
            phones << id;
        }
        QSettings(home->filePath(QStringLiteral("set.ini")), QSettings::IniFormat)
            .setValue(QStringLiteral("showMax"), true);
        const QStringList dumpsBefore = crashDumps();
        startClient({service.validToken()}, QProcess::MergedChannels);

        QString mainWindow;
        QTRY_VERIFY_WITH_TIMEOUT(!(mainWindow = visibleWindows(client->processId()).value(0)).isEmpty(), 60000);
        const QRect frame = windowGeometry(mainWindow);
        for (int row = 0; row < phones.size(); ++row) {
            const QRect box(frame.topLeft() + rowCheckBox(row) - QPoint(8, 8), QSize(17, 17));
            QTRY_VERIFY_WITH_TIMEOUT(drawnOn(screen(), box), 60000);
            QCOMPARE(clickIn(mainWindow, rowCheckBox(row)), 0);
        }
        for (const QString& phone : phones)
            QTRY_COMPARE_WITH_TIMEOUT(service.phones().connectionCount(phone), 1, 60000);
        const quint64 framesBefore = service.phones().framesSent();
        QTRY_VERIFY_WITH_TIMEOUT(service.phones().framesSent() >= framesBefore + 4 * 15, 60000);

        const QStringList before = visibleWindows(client->processId());
        QCOMPARE(clickIn(mainWindow, closeButton(frame)), 0);
        QString dialog;
        const auto exitDialog = [&] {
            const QStringList now = visibleWindows(client->processId());
            for (const QString& window : now)
                if (!before.contains(window))
                    return window;
            return QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!(dialog = exitDialog()).isEmpty(), 30000);
        QCOMPARE(windowGeometry(dialog).size(), QSize(350, 181));
        QCOMPARE(clickIn(dialog, exitConfirmButton), 0);
        QElapsedTimer sinceConfirmed;
        sinceConfirmed.start();
        QVERIFY(client->waitForFinished(30000));
        const qint64 exitMs = sinceConfirmed.elapsed();

        const QString output = QString::fromUtf8(client->readAll());
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QVERIFY2(client->exitCode() == 0, qPrintable(output.right(8000)));
        QVERIFY2(exitMs <= 2000 * sanitizerSlowdown, qPrintable(QStringLiteral("%1 ms").arg(exitMs)));
        QVERIFY(!output.contains(QStringLiteral("QThread: Destroyed while thread is still running")));
        QVERIFY(!output.contains(QStringLiteral("did not stop in time")));
        QCOMPARE(crashDumps(), dumpsBefore);
        for (const QString& phone : phones)
            QTRY_COMPARE_WITH_TIMEOUT(service.phones().connectionCount(phone), 0, 10000);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
