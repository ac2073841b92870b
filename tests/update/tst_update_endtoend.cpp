// A whole update with real processes in a throw-away application folder: the service announces a newer
// version and publishes its release; the client started there with a token starts the updater and ends; the
// updater installs the release over the folder. And an update killed while it put its files in place, which the
// client's next start finishes.

#include "defaultroutes.h"
#include "releaseroutes.h"
#include "testservice.h"
#include "updaterrun.h"
#include "visualcheck.h"

#include <csignal>

namespace {

const QString clientName = QStringLiteral("Orvanta云手机");
const QByteArray newClient = "the new client";
const QByteArray marker = "installed by the update";

// A window of that title while it is on screen.
bool windowShown(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
    return search.waitForFinished(hangMs) && !search.readAllStandardOutput().trimmed().isEmpty();
}

// The updater's window while it is on screen.
bool updaterWindowShown()
{
    return windowShown(QStringLiteral("在线更新"));
}

// The client ends by itself once it has started the updater, and the updater ends a client it finds still
// running, by its process id, a second after its window is shown: a client whose own end is slower than that (a
// busy machine, AddressSanitizer's leak check) is ended by the updater's signal, as expected too. Any other end
// is a fault of the client.
bool endedAsExpected(const QProcess& client)
{
    if (client.exitStatus() == QProcess::NormalExit)
        return client.exitCode() == 0;
    return client.exitCode() == SIGTERM || client.exitCode() == SIGKILL; // the signal's number
}

// Six files of a library, each holding its name after `prefix`.
FileTree libraryParts(const QByteArray& prefix)
{
    FileTree parts;
    for (int i = 1; i <= 6; ++i) {
        const QString name = QStringLiteral("lib/part%1.txt").arg(i);
        parts.insert(name, prefix + name.toUtf8());
    }
    return parts;
}

} // namespace

class TestUpdateEndToEnd : public QObject {
    Q_OBJECT
    TestService service;

    // The client copied into the folder.
    static void installClient(UpdaterRun& folder)
    {
        folder.copyProgram(QStringLiteral(CLIENT_PATH), clientName);
        const QString sheet = QFileInfo(QStringLiteral(CLIENT_PATH)).absolutePath() + QStringLiteral("/resource/main/main.qss");
        QVERIFY(QDir().mkpath(folder.path(QStringLiteral("resource/main"))));
        QVERIFY(QFile::copy(sheet, folder.path(QStringLiteral("resource/main/main.qss"))));
    }

    // The test build of the updater killed half-way through putting the published release in place.
    void killUpdaterWhileRenaming(UpdaterRun& folder)
    {
        folder.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_PAUSE"), QStringLiteral("rename"));
        folder.start({service.tlsBaseUrl() + ReleaseRoutes::complete, QStringLiteral("30254"), QStringLiteral("30300"),
                      QStringLiteral("0"), clientName},
                     service.caFile());
        QVERIFY2(folder.waitForOutput(QStringLiteral("Paused in the rename phase")), qPrintable(folder.log));
        folder.process.kill();
        QVERIFY(folder.process.waitForFinished());
    }

    // The folder's client started there with a token, against the service.
    void startClient(QProcess& client, UpdaterRun& folder, const QTemporaryDir& home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("ORVANTA_BASE_URL"), service.tlsBaseUrl());
        environment.insert(QStringLiteral("ORVANTA_CA_FILE"), service.caFile());
        environment.insert(QStringLiteral("ORVANTA_MAKER_URL"), service.tlsBaseUrl());
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        client.setProcessEnvironment(environment);
        client.setWorkingDirectory(folder.appDir());
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(folder.path(clientName), {service.validToken()});
        QVERIFY(client.waitForStarted());
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed to see the updater's window");
        const QByteArray release =
            makeRelease({{QStringLiteral("Vexa云手机"), newClient}, {QStringLiteral("marker.txt"), marker}});
        if (release.isEmpty())
            QSKIP("Debian's 7zz is needed to make release archives");
        service.publishRelease(release);
        QVERIFY(service.start());
        UpdaterRun::serviceOrigin = service.tlsBaseUrl();
    }

    void theClientStartsTheUpdaterWhichInstallsTheRelease()
    {
        // Slow enough to see the updater's window while it downloads.
        service.announceVersion(QStringLiteral("30300"), service.tlsBaseUrl() + ReleaseRoutes::slow);
        UpdaterRun folder;
        QTemporaryDir home;
        QProcess client;
        installClient(folder);
        startClient(client, folder, home);
        QVERIFY(client.waitForFinished(hangMs));
        QVERIFY2(endedAsExpected(client), qPrintable(QStringLiteral("exit status %1, code %2")
                                                         .arg(client.exitStatus())
                                                         .arg(client.exitCode())));

        QTRY_VERIFY_WITH_TIMEOUT(updaterWindowShown(), hangMs);
        visualcheck::keepScreen(QStringLiteral("update-endtoend-updater-window"));

        const auto installed = [&] {
            return filetree::readFile(folder.path(clientName)) == newClient
                && filetree::readFile(folder.path(QStringLiteral("marker.txt"))) == marker
                && !QFile::exists(folder.path(QStringLiteral("tmp")))
                && !QFile::exists(folder.path(QStringLiteral("1.rar")));
        };
        QTRY_VERIFY_WITH_TIMEOUT(installed(), hangMs);
        QTRY_VERIFY_WITH_TIMEOUT(!updaterWindowShown(), hangMs); // it quit
        QCOMPARE(service.requests(ReleaseRoutes::slow).size(), 1);
    }

    void theClientsStartFinishesAStoppedInstall()
    {
        const FileTree oldFiles = libraryParts("old ");
        const FileTree newFiles = libraryParts("new ");
        service.publishRelease(makeRelease(newFiles));
        service.announceVersion(QStringLiteral("30254")); // the client's own: no update this time
        UpdaterRun folder(UpdaterRun::Build::WithTestSwitches);
        writeTree(folder.appDir(), oldFiles);
        killUpdaterWhileRenaming(folder);
        QVERIFY(folder.installation() != newFiles);

        QTemporaryDir home;
        QProcess client;
        installClient(folder);
        startClient(client, folder, home);
        // Every new file in place, and no journal or old file kept aside left.
        const auto finished = [&] {
            return readTree(folder.path(QStringLiteral("lib"))).size() == newFiles.size()
                && !QFile::exists(folder.path(QStringLiteral(".orvanta-install-journal")))
                && std::all_of(newFiles.keyBegin(), newFiles.keyEnd(), [&](const QString& name) {
                       return filetree::readFile(folder.path(name)) == newFiles.value(name);
                   });
        };
        QTRY_VERIFY_WITH_TIMEOUT(finished(), hangMs);
        client.kill();
        client.waitForFinished();
    }

    // A folder copied after the updater was killed holds none of the files its journal recorded: the client's
    // start changes nothing there, no old file's second name included, and tells the user.
    void aCopiedInstallationKeepsEveryFileAndTells()
    {
        const FileTree oldFiles = libraryParts("old ");
        const FileTree newFiles = libraryParts("new ");
        service.publishRelease(makeRelease(newFiles));
        service.announceVersion(QStringLiteral("30254"));
        UpdaterRun folder(UpdaterRun::Build::WithTestSwitches);
        writeTree(folder.appDir(), oldFiles);
        installClient(folder);
        killUpdaterWhileRenaming(folder);
        UpdaterRun copy; // its folder gets the copy
        QVERIFY(QDir(copy.appDir()).removeRecursively());
        QVERIFY(runTool(folder.appDir(), QStringLiteral("cp"), {QStringLiteral("-a"), folder.appDir(), copy.appDir()}));
        const FileTree stopped = readTree(copy.appDir());
        QVERIFY(stopped.contains(QStringLiteral(".orvanta-install-journal")));

        QTemporaryDir home;
        QProcess client;
        startClient(client, copy, home);
        QTRY_VERIFY_WITH_TIMEOUT(windowShown(QStringLiteral("提示")), hangMs);
        visualcheck::keepScreen(QStringLiteral("update-endtoend-copied-installation"));
        client.kill();
        client.waitForFinished();
        FileTree now = readTree(copy.appDir());
        for (const QString& made : now.keys()) {
            if (!stopped.contains(made) && !made.startsWith(QStringLiteral(".orvanta-")))
                now.remove(made); // what the client writes of its own
        }
        QCOMPARE(now, stopped);
    }

    // The install the client's start finishes replaces the client's own program: the new program runs in its
    // place, with the same arguments, and the old one does not go on.
    void theClientRunsTheProgramItFinishedInstalling()
    {
        FileTree newFiles;
        for (int i = 1; i <= 6; ++i)
            newFiles.insert(QStringLiteral("AA/part%1.txt").arg(i), "new");
        // Named so that it is put in place last, after the updater is stopped.
        newFiles.insert(QStringLiteral("Vexa云手机"), "#!/bin/sh\necho \"$@\" > started-after-install.txt\n");
        service.publishRelease(makeRelease(newFiles, {QStringLiteral("Vexa云手机")}));
        service.announceVersion(QStringLiteral("30254"));
        UpdaterRun folder(UpdaterRun::Build::WithTestSwitches);
        installClient(folder);
        killUpdaterWhileRenaming(folder);
        QCOMPARE(filetree::readFile(folder.path(clientName)), filetree::readFile(QStringLiteral(CLIENT_PATH)));

        QTemporaryDir home;
        QProcess client;
        startClient(client, folder, home);
        QVERIFY(client.waitForFinished(hangMs));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);
        QCOMPARE(filetree::readFile(folder.path(QStringLiteral("started-after-install.txt"))),
                 service.validToken().toUtf8() + '\n');
    }
};

QTEST_MAIN(TestUpdateEndToEnd)
#include "tst_update_endtoend.moc"
