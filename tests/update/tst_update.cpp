// The updater as the client starts it: it ends the client, installs the release over the installation
// and leaves other processes and unreplaceable files alone.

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
    {QStringLiteral("data/config.txt"), "new config"},
    {QStringLiteral("plugins/video/decoder.so"), "new plugin"},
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
    find.waitForFinished(20000);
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
        const QByteArray archive = makeRelease(release);
        if (archive.isEmpty())
            QSKIP("Debian's 7zz is needed to make release archives");
        service.publishRelease(archive);
    }

    void installsTheReleaseOverTheRunningClient()
    {
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        // The client: a program in the application folder under the main program's name.
        QFile::remove(run.path(clientName));
        run.copyProgram(sleepProgram(), clientName);
        QProcess client;
        client.start(run.path(clientName), {QStringLiteral("600")});
        QVERIFY(client.waitForStarted());

        run.start(arguments(address(ReleaseRoutes::complete), client.processId()), service.caFile());
        QVERIFY2(run.finish(), qPrintable(run.log));
        QVERIFY(client.waitForFinished(5000));
        QVERIFY2(run.log.contains(QLatin1String("Update installed")), qPrintable(run.log));
        QCOMPARE(run.installation(), updatedInstallation());
        QVERIFY(!QFile::exists(run.path(QStringLiteral("tmp"))));
        QVERIFY(!QFile::exists(run.path(QStringLiteral("1.rar"))));
    }

    void leavesOtherProcessesAlone_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("another program") << "other";
        QTest::newRow("a process that is gone") << "gone";
        QTest::newRow("the first process") << "1";
        QTest::newRow("no process") << "0";
        QTest::newRow("every process") << "-1";
    }

    void leavesOtherProcessesAlone()
    {
        QFETCH(QString, who);
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        QProcess other; // the same program as the client, but not from the application folder
        other.start(sleepProgram(), {QStringLiteral("600")});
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
        // Through a redirect, which stays on https.
        run.start(arguments(address(ReleaseRoutes::redirect), pid), service.caFile());
        QVERIFY2(run.finish(), qPrintable(run.log));
        QCOMPARE(run.installation(), updatedInstallation());
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished();
    }

    void aFileThatCannotBeReplacedKeepsTheInstalledOne()
    {
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        // A folder where the release has a file: that file cannot be put in its place.
        const FileTree blocker{{QStringLiteral("readme.txt/inside.txt"), "installed"}};
        writeTree(run.appDir(), blocker);
        run.start(arguments(address(ReleaseRoutes::complete), 0), service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Update failed: 有 1 个文件未能更新")), qPrintable(run.log));

        FileTree expected = updatedInstallation();
        expected.remove(QStringLiteral("readme.txt"));
        expected.insert(blocker);
        QCOMPARE(run.installation(), expected); // also: no half-written file is left beside any target
        QVERIFY(!QFile::exists(run.path(QStringLiteral("tmp"))));
        QVERIFY(!QFile::exists(run.path(QStringLiteral("1.rar"))));
    }

    void closingTheWindowStopsTheDownload()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed to click the close button");
        UpdaterRun run;
        run.stallSeconds = 120;
        writeTree(run.appDir(), installed);
        run.start(arguments(address(ReleaseRoutes::stalled), 0), service.caFile());
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests(ReleaseRoutes::stalled).isEmpty(), 20000);

        const QString window = updaterWindow(run.process.processId());
        QVERIFY2(!window.isEmpty(), "the updater's window was not found");
        // Windows of tests running beside this one open at the top left or the centre: the updater is moved
        // to a corner of its own first, so the click reaches its own close button at the bar's right end.
        QCOMPARE(xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QStringLiteral("1400"),
                          QStringLiteral("836")}),
                 0);
        QCOMPARE(xdotool({QStringLiteral("windowraise"), window}), 0);
        QCOMPARE(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("496"),
                          QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")}),
                 0);
        QVERIFY2(run.finish(10000), qPrintable(run.log));
        QCOMPARE(run.installation(), installed);
    }
};

QTEST_GUILESS_MAIN(TestUpdate)
#include "tst_update.moc"
