// The client program started as a user starts it, against the test service's TLS origin: signing in is
// refused by closing the login window, or a token on the command line signs in without one.

#include "accountroutes.h"
#include "testservice.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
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

// Whether a window lies wholly outside the screen's top left corner, as the main control window does while
// the main window builds it (shown at (-1000, -1000) and hidden again).
bool offScreen(const QString& window)
{
    static const QRegularExpression geometry(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = geometry.match(xdotoolOutput({QStringLiteral("getwindowgeometry"), window}));
    return m.hasMatch() && (m.captured(1).toInt() + m.captured(3).toInt() <= 0
                            || m.captured(2).toInt() + m.captured(4).toInt() <= 0);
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

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> client;

    QStringList accountRequests() const { return AccountRoutes::signInCallsSeen(service); }

    void startClient(const QStringList& arguments)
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
        client->setProcessChannelMode(QProcess::ForwardedChannels);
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

        // The close button at the right end of the login window's title bar.
        const QString login = windows.first();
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
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
