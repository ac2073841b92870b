// The updater as the client starts it: it ends the client, installs the release over the installation
// and leaves other processes and unreplaceable files alone; what closing its window does in each phase; and
// that the shipped programs take no test switches.

#include "releaseroutes.h"
#include "testservice.h"
#include "updaterrun.h"

namespace {

const QString clientName = QStringLiteral("Orvanta云手机");

const FileTree installed{
    {clientName, "old client"},
    {QStringLiteral("data/config.txt"), "old config"},
    {QStringLiteral("keep.txt"), "not in the release"},
};

const FileTree release{
    {QStringLiteral("Vexa云手机"), "new client"},
    {QStringLiteral(".version"), "3.3.0"},
    {QStringLiteral("data/config.txt"), "new config"},
    {QStringLiteral("data/Vexa云手机"), "below the top level: keeps its name"},
    {QStringLiteral("plugins/video/decoder.so"), "new plugin"},
    {QStringLiteral("plugins/video/.keep"), ""},
    {QStringLiteral("readme.txt"), "new readme"},
};

// The installation after a complete update: the release's main program under the installed name.
FileTree updatedInstallation()
{
    FileTree tree = installed;
    for (auto it = release.cbegin(); it != release.cend(); ++it)
        tree[it.key() == QStringLiteral("Vexa云手机") ? clientName : it.key()] = it.value();
    return tree;
}

int xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

QString updaterWindow(qint64 pid)
{
    QProcess find;
    find.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(pid)});
    find.waitForFinished(hangMs);
    return QString::fromLatin1(find.readAll()).split(QLatin1Char('\n')).first();
}

QString sleepProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("sleep"));
}

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT
    TestService service;

    QString address(const QString& route) const { return service.tlsBaseUrl() + route; }

    QStringList arguments(const QString& url, qint64 pid, const QString& name = clientName) const
    {
        return {url, QStringLiteral("30254"), QStringLiteral("30300"), QString::number(pid), name};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        UpdaterRun::serviceOrigin = service.tlsBaseUrl();
        const QByteArray archive = makeRelease(release);
        if (archive.isEmpty())
            QSKIP("Debian's 7zz is needed to make release archives");
        service.publishRelease(archive);
    }

    void installsTheReleaseOverTheRunningClient_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("client ends when asked") << sleepProgram() << QStringList{QStringLiteral("600")};
        // Ended by force after the polite request's time is up.
        QTest::newRow("client ignores the request")
            << QStandardPaths::findExecutable(QStringLiteral("sh"))
            << QStringList{QStringLiteral("-c"), QStringLiteral("trap '' TERM; while :; do sleep 1; done")};
    }

    void installsTheReleaseOverTheRunningClient()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        // The client: a program in the application folder under the main program's name.
        QFile::remove(run.path(clientName));
        run.copyProgram(QFileInfo(program).canonicalFilePath(), clientName);
        QProcess client;
        client.start(run.path(clientName), arguments);
        QVERIFY(client.waitForStarted());

        run.start(this->arguments(address(ReleaseRoutes::complete), client.processId()), service.caFile());
        QVERIFY2(run.finish(), qPrintable(run.log));
        QVERIFY(client.waitForFinished(hangMs));
        QVERIFY2(run.log.contains(QLatin1String("Update installed")), qPrintable(run.log));
        QCOMPARE(run.installation(), updatedInstallation());
        QVERIFY(!QFile::exists(run.path(QStringLiteral("tmp"))));
        QVERIFY(!QFile::exists(run.path(QStringLiteral("1.rar"))));
    }

    void leavesOtherProcessesAlone_data()
    {
        QTest::addColumn<QString>("who");       // whose id the updater is given
        QTest::addColumn<QString>("otherName"); // the other process's program in the installation; empty: elsewhere
        QTest::addColumn<QString>("mainName");  // the command line's main program name
        QTest::newRow("the client's program elsewhere") << "other" << "" << clientName;
        QTest::newRow("another program of the installation") << "other" << "helper" << clientName;
        QTest::newRow("the client, named with a path") << "other" << clientName << "../" + clientName;
        QTest::newRow("a process that is gone") << "gone" << "" << clientName;
        QTest::newRow("the first process") << "1" << "" << clientName;
        QTest::newRow("no process") << "0" << "" << clientName;
        QTest::newRow("every process") << "-1" << "" << clientName;
    }

    void leavesOtherProcessesAlone()
    {
        QFETCH(QString, who);
        QFETCH(QString, otherName);
        QFETCH(QString, mainName);
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        QString otherProgram = sleepProgram();
        if (!otherName.isEmpty()) {
            QFile::remove(run.path(otherName));
            run.copyProgram(otherProgram, otherName);
            otherProgram = run.path(otherName);
        }
        QProcess other;
        other.start(otherProgram, {QStringLiteral("600")});
        QVERIFY(other.waitForStarted());
        qint64 pid = who.toLongLong();
        if (who == QLatin1String("other")) {
            pid = other.processId();
        } else if (who == QLatin1String("gone")) {
            QProcess gone;
            gone.start(sleepProgram(), {QStringLiteral("0")});
            QVERIFY(gone.waitForFinished());
            pid = gone.processId();
        }
        run.start(arguments(address(ReleaseRoutes::complete), pid, mainName), service.caFile());
        QVERIFY2(run.finish(), qPrintable(run.log));
        // The updater has ended: had it ended the other process, that one would be gone (or a zombie) by now.
        QVERIFY(isRunning(other.processId()));
        other.kill();
        other.waitForFinished();
        FileTree expected = updatedInstallation();
        if (mainName != clientName) { // no rename: the release's program keeps its own name
            expected[clientName] = installed[clientName];
            expected.insert(QStringLiteral("Vexa云手机"), release[QStringLiteral("Vexa云手机")]);
        }
        FileTree result = run.installation();
        result.remove(otherName); // the other process's program, put there by this test
        expected.remove(otherName);
        QCOMPARE(result, expected);
    }

    void aFileThatCannotBeReplacedKeepsTheInstalledOne_data()
    {
        // In the way, whoever runs the updater (root included): the places of release files are taken.
        QTest::addColumn<FileTree>("blocker");
        QTest::addColumn<QStringList>("replaced"); // installed files the blocker takes the place of
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a folder where the release has a file")
            << FileTree{{QStringLiteral("readme.txt/inside.txt"), "installed"}} << QStringList{QStringLiteral("readme.txt")}
            << QStringLiteral("“readme.txt”在安装目录中是文件夹，新版本中是文件");
        QTest::newRow("a file where the release has a folder")
            << FileTree{{QStringLiteral("data"), "installed"}}
            << QStringList{QStringLiteral("data/config.txt")} << QStringLiteral("“data”在安装目录中不是文件夹，新版本中是文件夹");
    }

    void aFileThatCannotBeReplacedKeepsTheInstalledOne()
    {
        QFETCH(FileTree, blocker);
        QFETCH(QStringList, replaced);
        QFETCH(QString, obstacle);
        UpdaterRun run;
        FileTree before = installed;
        for (const QString& name : replaced)
            before.remove(name);
        writeTree(run.appDir(), before);
        writeTree(run.appDir(), blocker);
        run.start(arguments(address(ReleaseRoutes::complete), 0), service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Update failed: 更新未安装，原有文件均未改动：") + obstacle), qPrintable(run.log));

        // Refused before any write: the whole installation is kept.
        FileTree expected = before;
        expected.insert(blocker);
        QCOMPARE(run.installation(), expected); // also: no half-written file is left beside any target
        QVERIFY(!QFile::exists(run.path(QStringLiteral("tmp"))));
        QVERIFY(!QFile::exists(run.path(QStringLiteral("1.rar"))));
    }

    void linksInTheInstallationAreNotFollowed()
    {
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        QTemporaryDir outside;
        const FileTree elsewhere{{QStringLiteral("work/file.txt"), "outside"}, {QStringLiteral("lib/file.txt"), "outside"}};
        writeTree(outside.path(), elsewhere);
        // The updater's working folder and a folder of the release, each a link to a folder outside.
        QVERIFY(QFile::link(outside.path() + QStringLiteral("/work"), run.path(QStringLiteral("tmp"))));
        QVERIFY(QFile::link(outside.path() + QStringLiteral("/lib"), run.path(QStringLiteral("plugins"))));
        run.start(arguments(address(ReleaseRoutes::complete), 0), service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Update failed: 更新未安装，原有文件均未改动：“plugins”")),
                 qPrintable(run.log));
        QCOMPARE(readTree(outside.path()), elsewhere);

        // The link is in the release's way: nothing is installed.
        FileTree expected = installed;
        expected.insert(QStringLiteral("plugins"), (outside.path() + QStringLiteral("/lib")).toUtf8());
        QCOMPARE(run.installation(), expected);
    }

    // The release is checked once the client has ended, so a change the client makes on its way out is seen.
    void clientChangesTheInstallationAsItEnds()
    {
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        QFile::remove(run.path(clientName));
        run.copyProgram(QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sh"))).canonicalFilePath(), clientName);
        // Asked to end, it waits for the unpacked release, then puts a folder where the release has a file.
        QProcess client;
        client.setWorkingDirectory(run.appDir());
        client.start(run.path(clientName),
                     {QStringLiteral("-c"),
                      QStringLiteral("trap 'until [ -e tmp/readme.txt ]; do sleep 0.05; done; mkdir readme.txt; "
                                     "echo mine > readme.txt/inside.txt; exit 0' TERM; while :; do sleep 0.05; done")});
        QVERIFY(client.waitForStarted());

        run.start(arguments(address(ReleaseRoutes::complete), client.processId()), service.caFile());
        QVERIFY2(run.ends(1), qPrintable(run.log));
        QVERIFY(client.waitForFinished(hangMs));
        QVERIFY2(run.log.contains(QStringLiteral(
                     "Update failed: 更新未安装，原有文件均未改动：“readme.txt”在安装目录中是文件夹，新版本中是文件")),
                 qPrintable(run.log));
        FileTree expected = installed;
        expected[clientName] = filetree::readFile(run.path(clientName));
        expected.insert(QStringLiteral("readme.txt/inside.txt"), "mine\n");
        QCOMPARE(run.installation(), expected);
    }

    // The shipped updater and archiver read no test switch: neither a small free-space figure nor a pause stops them.
    void shippedProgramsIgnoreTestSwitches()
    {
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_FREE_SPACE_BYTES"), QStringLiteral("1"));
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_PAUSE"), QStringLiteral("write"));
        run.start(arguments(address(ReleaseRoutes::complete), 0), service.caFile());
        QVERIFY2(run.finish(), qPrintable(run.log));
        QCOMPARE(run.installation(), updatedInstallation());
    }

    void closingTheWindow_data()
    {
        QTest::addColumn<QString>("phase");  // where the update is when the window closes
        QTest::addColumn<int>("exitStatus");
        QTest::addColumn<bool>("installs");
        QTest::newRow("downloading") << QStringLiteral("download") << 1 << false;
        QTest::newRow("writing the new files") << QStringLiteral("write") << 1 << false;
        QTest::newRow("putting them in place") << QStringLiteral("rename") << 0 << true;
    }

    // Before the rename phase a close cancels and the installation stays as it was; during it the phase ends first.
    void closingTheWindow()
    {
        QFETCH(QString, phase);
        QFETCH(int, exitStatus);
        QFETCH(bool, installs);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed to click the close button");
        const bool downloading = phase == QLatin1String("download");
        UpdaterRun run(downloading ? UpdaterRun::Build::Shipped : UpdaterRun::Build::WithTestSwitches);
        run.stallSeconds = 120;
        writeTree(run.appDir(), installed);
        if (downloading) {
            run.start(arguments(address(ReleaseRoutes::stalled), 0), service.caFile());
            QTRY_VERIFY_WITH_TIMEOUT(ReleaseRoutes::downloads(service, ReleaseRoutes::stalled) > 0, hangMs);
        } else {
            run.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_PAUSE"), phase);
            run.start(arguments(address(ReleaseRoutes::complete), 0), service.caFile());
            QVERIFY2(run.waitForOutput(QStringLiteral("Paused in the %1 phase").arg(phase)), qPrintable(run.log));
        }
        clickCloseButton(run.process.processId());
        QVERIFY2(run.waitForOutput(QStringLiteral("Update window closed")), qPrintable(run.log));
        if (!downloading)
            run.resume();
        QVERIFY2(run.ends(exitStatus), qPrintable(run.log));
        QCOMPARE(run.installation(), installs ? updatedInstallation() : installed); // no working file left either
    }

private:
    // Windows of tests running beside this one open at the top left or the centre: the updater is moved to a
    // corner of its own first, so the click reaches its own close button at the bar's right end.
    void clickCloseButton(qint64 pid)
    {
        const QString window = updaterWindow(pid);
        QVERIFY2(!window.isEmpty(), "the updater's window was not found");
        QCOMPARE(xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QStringLiteral("1400"),
                          QStringLiteral("836")}),
                 0);
        QCOMPARE(xdotool({QStringLiteral("windowraise"), window}), 0);
        QCOMPARE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("496"),
                          QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")}),
                 0);
    }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
