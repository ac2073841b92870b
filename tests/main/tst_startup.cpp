// The client program started as a user starts it, against the test service's TLS origin: signing in is
// refused by closing the login window, or a token on the command line signs in without one; signed in with
// phones streaming, it is closed through its title bar and the exit dialog.

#include "accountroutes.h"
#include "clientdriver.h"
#include "filetree.h"
#include "testservice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace clientdriver;

namespace {

// Files by their contents; folders are left out.
std::optional<QByteArray> contents(const QFileInfo& info)
{
    return info.isDir() ? std::nullopt : std::optional(filetree::readFile(info.filePath()));
}

// The crash dumps of the client's application folder.
QStringList crashDumps()
{
    return QDir(QFileInfo(QStringLiteral(CLIENT_PATH)).absolutePath() + QStringLiteral("/DumpCrashes"))
        .entryList(QDir::Files);
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> client;

    QStringList accountRequests() const { return AccountRoutes::signInCallsSeen(service); }

    void startClient(const QStringList& arguments, QProcess::ProcessChannelMode output = QProcess::ForwardedChannels)
    {
        client = std::make_unique<QProcess>();
        client->setProcessChannelMode(output);
        QVERIFY(clientdriver::startClient(*client, QStringLiteral(CLIENT_PATH), service, home->path(), arguments));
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

        // The close button at the right end of the login window's title bar; the client takes the click after
        // this clock has started.
        QElapsedTimer sinceClosed;
        sinceClosed.start();
        QCOMPARE(clickIn(login, QPoint(475, 20)), 0);
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(client->processId()).isEmpty(), 10000);
        // Nothing more is shown until the client ends by itself.
        while (client->state() != QProcess::NotRunning && sinceClosed.elapsed() < 30000) {
            QVERIFY(visibleWindows(client->processId()).isEmpty());
            client->waitForFinished(100);
        }
        QCOMPARE(client->state(), QProcess::NotRunning);
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 0);
        // The client waits 2000 ms (a precise timer) from the moment it took the click.
        QVERIFY2(sinceClosed.elapsed() >= 2000, qPrintable(QString::number(sinceClosed.elapsed())));
        QVERIFY(accountRequests().isEmpty());
    }

    // Started in a working folder other than its program folder, the client removes what its killed saves left
    // in the working folder, where it names its files, before it saves anything; its program folder stays as it
    // is, and so does every copy a person made beside the client's files.
    void removesItsLeftoversInItsWorkingFolderOnly()
    {
        QTemporaryDir programs;
        const QString program = programs.filePath(QFileInfo(QStringLiteral(CLIENT_PATH)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(CLIENT_PATH), program));
        QVERIFY(QFile::setPermissions(program, QFile::permissions(QStringLiteral(CLIENT_PATH))));
        const FileTree leftovers{{QStringLiteral("set.ini.orvanta-save-Ab12Cd"), "cut sh"},
                                 {QStringLiteral("set_cloud.ini.orvanta-save-Ab12Cd.lock"), ""},
                                 {QStringLiteral("clipdata.dat.orvanta-save-x7Y8z9"), "cut sh"}};
        const FileTree copies{{QStringLiteral("set.ini.backup"), "the user's copy"},
                              {QStringLiteral("clipdata.dat.myCopy"), "the user's copy"},
                              {QStringLiteral("set.ini.scratch-backup/notes.txt"), "the user's notes"}};
        for (const QString& folder : {programs.path(), home->path()}) {
            QVERIFY(filetree::write(folder, leftovers));
            QVERIFY(filetree::write(folder, copies));
        }
        const FileTree programFolder = filetree::read(programs.path(), contents);
        client = std::make_unique<QProcess>();
        QVERIFY(clientdriver::startClient(*client, program, service, home->path(), {}));
        const auto left = [&] {
            const FileTree now = filetree::read(home->path(), contents);
            return std::count_if(leftovers.keyBegin(), leftovers.keyEnd(), [&](const QString& name) { return now.contains(name); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(left(), 0L, 30000);
        const FileTree now = filetree::read(home->path(), contents);
        for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy)
            QCOMPARE(now.value(copy.key()), copy.value());
        QCOMPARE(filetree::read(programs.path(), contents), programFolder);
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
    // exit dialog ends cleanly: every worker stopped in time, no crash. How soon it ends is bench_exit's figure.
    void closedWithPhonesStreamingThroughTheTitleBarAndTheExitDialog()
    {
        const QStringList phones = addStreamingPhones(service, 4);
        QCOMPARE(phones.size(), 4);
        showMaximised(home->path());
        const QStringList dumpsBefore = crashDumps();
        startClient({service.validToken()}, QProcess::MergedChannels);

        ExitDriver driver(service, *client);
        QVERIFY2(driver.streamPhones(phones), qPrintable(driver.failure()));
        QVERIFY2(driver.openExitDialog(), qPrintable(driver.failure()));
        QCOMPARE(windowGeometry(driver.exitDialog()).size(), QSize(350, 181));
        QVERIFY2(driver.confirmExit(), qPrintable(driver.failure()));
        QVERIFY(client->waitForFinished(30000));

        const QString output = QString::fromUtf8(client->readAll());
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QVERIFY2(client->exitCode() == 0, qPrintable(output.right(8000)));
        QVERIFY(!output.contains(QStringLiteral("QThread: Destroyed while thread is still running")));
        QVERIFY(!output.contains(QStringLiteral("did not stop in time")));
        QCOMPARE(crashDumps(), dumpsBefore);
        for (const QString& phone : phones)
            QTRY_COMPARE_WITH_TIMEOUT(service.phones().connectionCount(phone), 0, 10000);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
