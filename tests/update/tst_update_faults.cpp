// The updater stopped at every file operation of an install, and of the rollback of one, once by a kill right
// before it and once by that operation failing (a preloaded library of the tests counts them); then the
// client's start and the next updater recover in turn. After each, the installation is by hash the whole old
// release or the whole new one, the client and the updater among them, with no working file left; what the
// updater reported matches what it left. Besides: a full disk for the journal, hostile journals, the client's
// start while an updater works, links at the updater's working names, and free space the system cannot tell.

#include "installjournal.h"
#include "rawfiles.h"
#include "releaseroutes.h"
#include "testservice.h"
#include "updaterrun.h"
#include "workingfiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <memory>
#include <optional>

namespace {

const QString clientName = QStringLiteral("Orvanta云手机");
const QString installedText = QStringLiteral("Update installed");
const QString rolledBackText = QStringLiteral("原有文件均已还原");
const QString stuckText = QStringLiteral("原有文件未能全部还原");
const QStringList leftoverNames{WorkingFiles::archive, WorkingFiles::extractFolder};

const FileTree oldFiles{
    {clientName, "old client"},
    {QStringLiteral("data/config.txt"), "old config"},
    {QStringLiteral("data/keep.txt"), "not in the release"},
    {QStringLiteral("keep.txt"), "not in the release either"},
};

// Relative path -> SHA-1 of the contents (a link's target).
using Digests = QMap<QString, QByteArray>;

Digests digestsOf(const FileTree& tree)
{
    Digests digests;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        digests.insert(it.key(), QCryptographicHash::hash(it.value(), QCryptographicHash::Sha1).toHex().left(12));
    return digests;
}

QString describe(const Digests& digests)
{
    QStringList lines;
    for (auto it = digests.cbegin(); it != digests.cend(); ++it)
        lines << it.key() + QLatin1Char('=') + QString::fromLatin1(it.value());
    return lines.join(QStringLiteral(", "));
}

// Everything in the installation; and the working files, which no recovery may leave.
Digests installationOf(const QString& appDir)
{
    return digestsOf(readTree(appDir));
}

QStringList workingFilesIn(const QString& appDir)
{
    QStringList found;
    for (const QString& path : readTree(appDir).keys() + QDir(appDir).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith(WorkingFiles::prefix) || (path == name && leftoverNames.contains(name)))
            found << path;
    }
    return found;
}

// One line of the preloaded library's log: "N operation path".
struct Operation {
    int index;
    QString kind;
    QString path;
};

QVector<Operation> readOperations(const QString& logFile)
{
    QVector<Operation> operations;
    for (const QString& line : QString::fromUtf8(filetree::readFile(logFile)).split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        if (parts.size() >= 3)
            operations << Operation{parts[0].toInt(), parts[1], parts.mid(2).join(QLatin1Char(' '))};
    }
    return operations;
}

QString idText(const QString& folder, const QString& name)
{
    const std::optional<orv::files::FileId> id =
        orv::files::Folder(QFile::encodeName(folder).toStdString()).idOf(QFile::encodeName(name).toStdString());
    return id ? QStringLiteral("%1:%2:%3:%4").arg(id->device).arg(id->inode).arg(id->size).arg(id->modifiedNs)
              : QString();
}

// A journal of a rollback with one step that had no old file: its target counts as the new file, to be removed.
QByteArray rollbackJournal(const QString& target, const QString& newId, const QStringList& folders = {})
{
    const QJsonObject step{{QStringLiteral("target"), target},
                           {QStringLiteral("new"), QStringLiteral(".orvanta-update-0")},
                           {QStringLiteral("newId"), newId}};
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 2},
                                     {QStringLiteral("phase"), QStringLiteral("rollback")},
                                     {QStringLiteral("steps"), QJsonArray{step}},
                                     {QStringLiteral("folders"), QJsonArray::fromStringList(folders)}})
        .toJson();
}

// The updater stopped at chosen operations, then recovered twice.
struct FaultCase {
    QString name;
    QString faults; // as the preloaded library reads them
};

} // namespace

class TestUpdateFaults : public QObject {
    Q_OBJECT
    TestService service;
    FileTree newRelease;
    Digests oldInstallation;
    Digests newInstallation;
    int batchSize = 2;

    QStringList arguments(const QString& route = ReleaseRoutes::complete) const
    {
        return {service.tlsBaseUrl() + route, QStringLiteral("30254"), QStringLiteral("30300"), QStringLiteral("0"),
                clientName};
    }

    // A fresh installation of the old release, with the shipped updater and archiver.
    std::unique_ptr<UpdaterRun> installation() const
    {
        auto run = std::make_unique<UpdaterRun>();
        writeTree(run->appDir(), oldFiles);
        return run;
    }

    // The updater's file operations in the installation counted, and stopped at `faults`.
    static void preloadFaults(UpdaterRun& run, const QString& faults, const QString& log = QString())
    {
        QMap<QString, QString>& environment = run.extraEnvironment;
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULT_LIBRARY));
        environment.insert(QStringLiteral("ORVANTA_FAULT_DIR"), run.appDir());
        environment.insert(QStringLiteral("ORVANTA_FAULT_PROGRAM"), QStringLiteral("update"));
        environment.insert(QStringLiteral("ORVANTA_FAULTS"), faults);
        if (!log.isEmpty())
            environment.insert(QStringLiteral("ORVANTA_FAULT_LOG"), log);
        // The sanitized updater wants its runtime first; the preloaded library comes before it.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           qEnvironmentVariable("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    }

    static void clearFaults(UpdaterRun& run)
    {
        for (const char* name : {"LD_PRELOAD", "ORVANTA_FAULT_DIR", "ORVANTA_FAULT_PROGRAM", "ORVANTA_FAULTS",
                                 "ORVANTA_FAULT_LOG", "ORVANTA_FAULT_FULL"})
            run.extraEnvironment.remove(QString::fromLatin1(name));
    }

    // The operations of one whole run with `faults`, as the library logs them.
    QVector<Operation> operationsOf(const QString& faults)
    {
        std::unique_ptr<UpdaterRun> run = installation();
        const QString log = run->dir.path() + QStringLiteral("-operations.log");
        preloadFaults(*run, faults, log);
        run->start(arguments(), service.caFile());
        const bool ended = run->process.waitForFinished(hangMs);
        run->output();
        const QVector<Operation> operations = readOperations(log);
        QFile::remove(log);
        if (!ended)
            qWarning().noquote() << "The updater did not end:" << run->log;
        return operations;
    }

    // "" when the installation is the whole old or the whole new release with nothing of the updater's left.
    QString wholeRelease(const QString& appDir) const
    {
        const Digests now = installationOf(appDir);
        const QStringList left = workingFilesIn(appDir);
        if (now != oldInstallation && now != newInstallation)
            return QStringLiteral("neither release: ") + describe(now);
        return left.isEmpty() ? QString() : QStringLiteral("working files left: ") + left.join(QStringLiteral(", "));
    }

    // What the faulted run reported must be what it left.
    QString reportMatches(UpdaterRun& run) const
    {
        Digests now = installationOf(run.appDir());
        for (const QString& name : now.keys()) {
            if (name.section(QLatin1Char('/'), -1).startsWith(WorkingFiles::prefix)
                || leftoverNames.contains(name.section(QLatin1Char('/'), 0, 0)))
                now.remove(name);
        }
        // Wherever it was stopped, each file of the installation is there, old or new: the client can start.
        for (auto it = oldInstallation.cbegin(); it != oldInstallation.cend(); ++it) {
            if (now.value(it.key()) != it.value() && now.value(it.key()) != newInstallation.value(it.key()))
                return it.key() + QStringLiteral(" is neither old nor new: ") + describe(now);
        }
        const bool journal = QFileInfo::exists(run.path(WorkingFiles::journal));
        if (run.log.contains(installedText) && now != newInstallation)
            return QStringLiteral("reported installed, but holds ") + describe(now);
        if (run.log.contains(rolledBackText) && (now != oldInstallation || journal))
            return QStringLiteral("reported rolled back, but holds ") + describe(now);
        if (run.log.contains(stuckText) && !journal)
            return QStringLiteral("reported a rollback to be finished later, but has no journal");
        return QString();
    }

    // Runs a batch of cases side by side: the faulted updater, the client's start, the next updater (whose
    // download fails, so it only recovers); the failures, one line each.
    QStringList runBatch(const QVector<FaultCase>& batch)
    {
        std::vector<std::unique_ptr<UpdaterRun>> runs;
        for (const FaultCase& faultCase : batch) {
            runs.push_back(installation());
            preloadFaults(*runs.back(), faultCase.faults);
            runs.back()->start(arguments(), service.caFile());
        }
        QStringList failures;
        auto fail = [&failures](const FaultCase& faultCase, const QString& what, UpdaterRun& run) {
            failures << QStringLiteral("%1 (%2): %3\n--- updater ---\n%4").arg(faultCase.name, faultCase.faults, what, run.log);
        };
        std::vector<bool> failed(batch.size(), false);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            UpdaterRun& run = *runs[i];
            const bool ended = run.process.waitForFinished(hangMs);
            run.output();
            QString problem = ended ? reportMatches(run) : QStringLiteral("the faulted updater did not end");
            if (problem.isEmpty()) {
                finishInterruptedInstall(run.appDir());
                problem = wholeRelease(run.appDir());
                if (!problem.isEmpty())
                    problem.prepend(QStringLiteral("after the client's start: "));
            }
            if (!problem.isEmpty()) {
                fail(batch[int(i)], problem, run);
                failed[i] = true;
                continue;
            }
            clearFaults(run);
            run.log.clear();
            run.start(arguments(ReleaseRoutes::missing), service.caFile());
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (failed[i])
                continue;
            UpdaterRun& run = *runs[i];
            QString problem = run.ends(1) ? wholeRelease(run.appDir()) : QStringLiteral("did not end as refused");
            if (!problem.isEmpty())
                fail(batch[int(i)], QStringLiteral("after the next updater: ") + problem, run);
        }
        return failures;
    }

    // Every case, in batches; the failures of all.
    void runAll(const QVector<FaultCase>& cases)
    {
        QStringList failures;
        for (int first = 0; first < cases.size(); first += batchSize)
            failures << runBatch(cases.mid(first, batchSize));
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 of %2 cases failed:\n").arg(failures.size()).arg(cases.size())
                                                + failures.join(QStringLiteral("\n\n"))));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        UpdaterRun::serviceOrigin = service.tlsBaseUrl();
        batchSize = qMax(2, QThread::idealThreadCount()); // each updater mostly waits
        const UpdaterRun programs;
        const QByteArray updater = filetree::readFile(programs.path(QStringLiteral("update")));
        const QByteArray archiver = filetree::readFile(programs.path(QStringLiteral("7z")));
        QVERIFY(!updater.isEmpty() && !archiver.isEmpty());
        // The release replaces the updater too: the same program with bytes of its own after its end.
        newRelease = FileTree{
            {QStringLiteral("Vexa云手机"), "new client"},
            {QStringLiteral("update"), updater + "\n# the new release's updater"},
            {QStringLiteral("data/config.txt"), "new config"},
            {QStringLiteral("data/added.txt"), "added by the release"},
            {QStringLiteral("plugins/video/decoder.so"), "in folders the release adds"},
        };
        const QByteArray archive = makeRelease(newRelease, {QStringLiteral("update")});
        if (archive.isEmpty())
            QSKIP("Debian's 7zz is needed to make release archives");
        service.publishRelease(archive);

        FileTree before = oldFiles;
        before.insert(QStringLiteral("update"), updater);
        before.insert(QStringLiteral("7z"), archiver);
        FileTree after = before;
        for (auto it = newRelease.cbegin(); it != newRelease.cend(); ++it)
            after.insert(it.key() == QStringLiteral("Vexa云手机") ? clientName : it.key(), it.value());
        oldInstallation = digestsOf(before);
        newInstallation = digestsOf(after);
    }

    // Each operation of a whole install, killed before it and failing.
    void everyOperationOfAnInstall()
    {
        const QVector<Operation> operations = operationsOf(QString());
        QVERIFY2(operations.size() > 10, "the library counted no install");
        QVector<FaultCase> cases;
        for (const Operation& operation : operations) {
            for (const char* action : {"kill", "fail"}) {
                cases << FaultCase{QStringLiteral("%1 %2 %3").arg(action, operation.kind, operation.path.section(QLatin1Char('/'), -2)),
                                   QStringLiteral("%1:%2").arg(operation.index).arg(QLatin1String(action))};
            }
        }
        runAll(cases);
    }

    // The last new file's rename fails, so every file before it goes back; each operation of that rollback is
    // killed before it and fails. A put-back that fails leaves the journal, and the next run finishes it.
    void everyOperationOfARollback()
    {
        const QVector<Operation> install = operationsOf(QString());
        int lastRename = 0;
        for (const Operation& operation : install) {
            const QString from = QFileInfo(operation.path).fileName();
            if (operation.kind == QLatin1String("rename") && from.startsWith(WorkingFiles::temporaryPrefix)
                && !from.endsWith(QStringLiteral("-old")))
                lastRename = operation.index;
        }
        QVERIFY(lastRename > 0);
        const QString failLast = QStringLiteral("%1:fail").arg(lastRename);
        const QVector<Operation> rollback = operationsOf(failLast);
        QVector<FaultCase> cases;
        for (const Operation& operation : rollback) {
            if (operation.index <= lastRename)
                continue;
            for (const char* action : {"kill", "fail"}) {
                cases << FaultCase{QStringLiteral("rollback: %1 %2 %3").arg(action, operation.kind, operation.path.section(QLatin1Char('/'), -2)),
                                   failLast + QStringLiteral(",%1:%2").arg(operation.index).arg(QLatin1String(action))};
            }
        }
        QVERIFY2(cases.size() > 6, "the rollback made no operations");
        runAll(cases);
    }

    // The journal cannot be written whole: the install does not start, and says so.
    void fullDiskForTheJournal()
    {
        std::unique_ptr<UpdaterRun> run = installation();
        preloadFaults(*run, QString());
        run->extraEnvironment.insert(QStringLiteral("ORVANTA_FAULT_FULL"), WorkingFiles::journal + QLatin1Char('.'));
        run->start(arguments(), service.caFile());
        QVERIFY2(run->ends(1), qPrintable(run->log));
        QVERIFY2(run->log.contains(QStringLiteral("Failed to record the install")), qPrintable(run->log));
        QVERIFY2(run->log.contains(QStringLiteral("“%1”未能更新，更新未安装").arg(WorkingFiles::journal)), qPrintable(run->log));
        QCOMPARE(installationOf(run->appDir()), oldInstallation);
        QCOMPARE(workingFilesIn(run->appDir()), QStringList());
    }

    // Journals the updater never writes, met at the client's start: kept aside and told of once; nothing
    // inside or outside the installation changes.
    void hostileJournals_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"a step through a link", "a folder through a link", "a step up and out",
                                 "an absolute step", "an empty step", "truncated", "random bytes", "empty",
                                 "over the size limit", "an earlier format"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void hostileJournals()
    {
        QFETCH(QString, kind);
        QTemporaryDir outside;
        writeTree(outside.path(), {{QStringLiteral("victim.txt"), "outside the installation"}});
        QVERIFY(QDir(outside.path()).mkdir(QStringLiteral("emptydir")));
        std::unique_ptr<UpdaterRun> run = installation();
        QVERIFY(QFile::link(outside.path(), run->path(QStringLiteral("lnk"))));
        // Every step names the victim by its true identity: were it reached, it would count as a new file.
        const QString victim = idText(outside.path(), QStringLiteral("victim.txt"));
        const QByteArray good = rollbackJournal(QStringLiteral("data/added.txt"), victim);
        const QMap<QString, QByteArray> journals{
            {QStringLiteral("a step through a link"), rollbackJournal(QStringLiteral("lnk/victim.txt"), victim)},
            {QStringLiteral("a folder through a link"),
             rollbackJournal(QStringLiteral("data/added.txt"), victim, {QStringLiteral("lnk/emptydir")})},
            {QStringLiteral("a step up and out"), rollbackJournal(QStringLiteral("../") + QFileInfo(outside.path()).fileName() + QStringLiteral("/victim.txt"), victim)},
            {QStringLiteral("an absolute step"), rollbackJournal(outside.path() + QStringLiteral("/victim.txt"), victim)},
            {QStringLiteral("an empty step"), rollbackJournal(QString(), victim)},
            {QStringLiteral("truncated"), good.left(good.size() / 2)},
            {QStringLiteral("random bytes"), QCryptographicHash::hash("seed", QCryptographicHash::Sha512).repeated(8)},
            {QStringLiteral("empty"), QByteArray()},
            {QStringLiteral("over the size limit"), good + QByteArray(int(InstallJournal::maxBytes) + 1 - good.size(), ' ')},
            {QStringLiteral("an earlier format"), R"({"phase":"rollback","steps":[["keep.txt",".orvanta-update-0"]],"folders":[]})"},
        };
        QVERIFY(filetree::writeFile(run->path(WorkingFiles::journal), journals.value(kind)));
        const Digests before = installationOf(run->appDir());

        QCOMPARE(finishInterruptedInstall(run->appDir()), InstallJournal::Outcome::Unreadable);
        QCOMPARE(readTree(outside.path()), FileTree({{QStringLiteral("victim.txt"), "outside the installation"}}));
        QVERIFY(QFileInfo(outside.path() + QStringLiteral("/emptydir")).isDir());
        Digests after = installationOf(run->appDir());
        const QStringList kept = takeUntoldUnreadableJournals(run->appDir());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(after.take(kept.first()), before.value(WorkingFiles::journal)); // kept as it was
        Digests expected = before;
        expected.remove(WorkingFiles::journal);
        QCOMPARE(after, expected);
        QCOMPARE(takeUntoldUnreadableJournals(run->appDir()), QStringList()); // told once
    }

    // An unreadable journal stands in no update's way: the next one installs the whole release.
    void unreadableJournalDoesNotBlockTheNextUpdate()
    {
        std::unique_ptr<UpdaterRun> run = installation();
        QVERIFY(filetree::writeFile(run->path(WorkingFiles::journal), QByteArray()));
        run->start(arguments(), service.caFile());
        QVERIFY2(run->finish(), qPrintable(run->log));
        QVERIFY2(run->log.contains(QStringLiteral("it was kept as")), qPrintable(run->log));
        Digests now = installationOf(run->appDir());
        const QStringList kept = takeUntoldUnreadableJournals(run->appDir());
        QCOMPARE(kept.size(), 1);
        now.remove(kept.first());
        QCOMPARE(now, newInstallation);
    }

    // The client's start removes what a killed updater left, unless an updater holds the installation.
    void clientStartAndAWorkingUpdater_data()
    {
        QTest::addColumn<bool>("updaterWorks");
        QTest::newRow("no updater") << false;
        QTest::newRow("an updater holds the installation") << true;
    }

    void clientStartAndAWorkingUpdater()
    {
        QFETCH(bool, updaterWorks);
        std::unique_ptr<UpdaterRun> run = installation();
        const FileTree leftovers{{QStringLiteral(".orvanta-update-3"), "a new file"},
                                 {QStringLiteral("data/.orvanta-update-4-old"), "an old file's second name"},
                                 {QStringLiteral(".orvanta-install-journal.Ab12Cd"), "an unfinished journal copy"},
                                 {QStringLiteral("1.rar"), "a download"},
                                 {QStringLiteral("tmp/Vexa云手机"), "an unpacked release"}};
        writeTree(run->appDir(), leftovers);
        const Digests before = installationOf(run->appDir());
        std::optional<orv::files::FolderLock> updater;
        if (updaterWorks)
            updater.emplace(QFile::encodeName(run->appDir()).toStdString());
        QCOMPARE(finishInterruptedInstall(run->appDir()), InstallJournal::Outcome::Nothing);
        QCOMPARE(installationOf(run->appDir()), updaterWorks ? before : oldInstallation);
    }

    // Links put at the updater's working names while it runs are never written through, nor put in place.
    void linksAtWorkingNames_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("name"); // the working name
        QTest::newRow("before the new file is written") << QStringLiteral("write") << QStringLiteral(".orvanta-update-7");
        QTest::newRow("in place of a written new file") << QStringLiteral("rename") << QStringLiteral("plugins/video/.orvanta-update-6");
        QTest::newRow("in place of an old file's second name") << QStringLiteral("rename") << QStringLiteral(".orvanta-update-7-old");
    }

    void linksAtWorkingNames()
    {
        QFETCH(QString, phase);
        QFETCH(QString, name);
        QTemporaryDir outside;
        const FileTree victim{{QStringLiteral("victim.txt"), "outside the installation"}};
        writeTree(outside.path(), victim);
        UpdaterRun run(UpdaterRun::Build::WithTestSwitches);
        writeTree(run.appDir(), oldFiles);
        const Digests before = installationOf(run.appDir());
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_PAUSE"), phase);
        run.start(arguments(), service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Paused in the %1 phase").arg(phase)), qPrintable(run.log));
        QFile::remove(run.path(name));
        QVERIFY(QFile::link(outside.path() + QStringLiteral("/victim.txt"), run.path(name)));
        run.resume();
        QVERIFY2(run.ends(1), qPrintable(run.log));
        QCOMPARE(readTree(outside.path()), victim);
        // The test build's own programs stand in for the shipped ones.
        QCOMPARE(installationOf(run.appDir()), before);
        QCOMPARE(workingFilesIn(run.appDir()), QStringList());
    }

    // An updater that cannot have the installation ends no client.
    void aSecondUpdaterEndsNothing()
    {
        std::unique_ptr<UpdaterRun> run = installation();
        QFile::remove(run->path(clientName));
        run->copyProgram(QStandardPaths::findExecutable(QStringLiteral("sleep")), clientName);
        QProcess client;
        client.start(run->path(clientName), {QStringLiteral("600")});
        QVERIFY(client.waitForStarted());
        const orv::files::FolderLock first(QFile::encodeName(run->appDir()).toStdString());
        QVERIFY(first.held());
        QStringList given = arguments();
        given[3] = QString::number(client.processId());
        run->start(given, service.caFile());
        QVERIFY2(run->ends(1), qPrintable(run->log));
        QVERIFY2(run->log.contains(QStringLiteral("另一个更新程序正在安装")), qPrintable(run->log));
        // The updater has ended: had it ended the client, the client would be gone (or a zombie) by now.
        QVERIFY(isRunning(client.processId()));
        client.kill();
        client.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestUpdateFaults)
#include "tst_update_faults.moc"
