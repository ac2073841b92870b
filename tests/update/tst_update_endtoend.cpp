// A whole update with real processes in a throw-away application folder: the service announces a newer
// version and publishes its release; the client started there with a token starts the updater and ends; the
// updater installs the release over the folder. And an update killed while it put its files in place, which the
// client's next start finishes.

#include "clientdriver.h"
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

// The first window of that title on screen; empty when none is.
QString shownWindow(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
    search.waitForFinished(hangMs);
    return QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
}

// The updater's window while it is on screen.
bool updaterWindowShown()
{
    return !shownWindow(QStringLiteral("在线更新")).isEmpty();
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
        QCOMPARE(ReleaseRoutes::downloads(service, ReleaseRoutes::slow), 1);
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

    // A folder copied, or moved to another disk, after the updater was killed holds none of the files its journal
    // recorded: the client's start tells the user what happened and what to do; once the box is closed the client
    // goes on, the newer version the service offers starts the updater, and that installs the whole release over
    // the folder: every file of the release new, the journal and the updater's working files gone, the user's own
    // files there as they were.
    void aCopiedOrMovedInstallationIsUpdatedWhole_data()
    {
        relocationRows();
    }

    void aCopiedOrMovedInstallationIsUpdatedWhole()
    {
        QFETCH(bool, moved);
        const QString disk = moved ? otherDisk() : QString();
        if (moved && disk.isEmpty())
            QSKIP("no folder on another disk to move the installation to");
        const FileTree oldFiles = libraryParts("old ");
        FileTree newFiles = libraryParts("new ");
        service.publishRelease(makeRelease(newFiles));
        service.announceVersion(QStringLiteral("30254"));
        auto folder = std::make_unique<UpdaterRun>(UpdaterRun::Build::WithTestSwitches);
        const FileTree usersOwn{{QStringLiteral("我的笔记.txt"), "the user's notes"}, {QStringLiteral("lib/mine.txt"), "the user's"}};
        writeTree(folder->appDir(), oldFiles);
        writeTree(folder->appDir(), usersOwn);
        installClient(*folder);
        killUpdaterWhileRenaming(*folder);
        UpdaterRun place(UpdaterRun::Build::Shipped, disk); // its folder takes the installation
        QVERIFY(relocate(folder->appDir(), place.appDir(), moved));
        QVERIFY(QFileInfo::exists(place.path(QStringLiteral(".orvanta-install-journal"))));

        // Now the service offers the release as a newer version.
        newFiles.insert(QStringLiteral("Vexa云手机"), newClient);
        service.publishRelease(makeRelease(newFiles));
        service.announceVersion(QStringLiteral("30300"), service.tlsBaseUrl() + ReleaseRoutes::complete);
        QTemporaryDir home;
        QProcess client;
        startClient(client, place, home);
        QString box;
        QTRY_VERIFY_WITH_TIMEOUT(!(box = shownWindow(QStringLiteral("提示"))).isEmpty(), hangMs);
        visualcheck::keepScreen(QStringLiteral("update-endtoend-copied-installation"));
        const QRect shown = clientdriver::windowGeometry(box);
        QCOMPARE(clientdriver::clickIn(box, QPoint(shown.width() - 47, shown.height() - 23)), 0); // its "确定"
        QVERIFY(client.waitForFinished(hangMs)); // it started the updater and ended
        QVERIFY2(endedAsExpected(client), qPrintable(QStringLiteral("exit status %1, code %2").arg(client.exitStatus()).arg(client.exitCode())));

        FileTree installed = usersOwn;
        for (auto it = newFiles.cbegin(); it != newFiles.cend(); ++it)
            installed.insert(it.key() == QStringLiteral("Vexa云手机") ? clientName : it.key(), it.value());
        const auto whole = [&] {
            FileTree now = readTree(place.appDir(), {QStringLiteral("update"), QStringLiteral("7z"), QStringLiteral("resource")});
            for (const QString& name : now.keys()) {
                if (!installed.contains(name) && !name.startsWith(QStringLiteral(".orvanta-")) && !name.contains(QLatin1Char('/')))
                    now.remove(name); // what the client writes of its own at the top
            }
            return now == installed;
        };
        QTRY_VERIFY_WITH_TIMEOUT(whole(), hangMs);
        QTRY_VERIFY_WITH_TIMEOUT(!updaterWindowShown(), hangMs); // it quit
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
