// The updater stopped at every file operation of an install, and of the rollback of one, once by a kill right
// before it and once by that operation failing (a preloaded library of the tests counts them); then the
// client's start and the next updater recover in turn. After each, the installation is by hash the whole old
// release or the whole new one, the client and the updater among them, with no working file left; what the
// updater reported matches what it left. Besides: a full disk for the journal, hostile journals, the client's
// start while an updater works, links at the updater's working names, and free space the system cannot tell.

#include "faultlog.h"
#include "fileoverride.h"
#include "installjournal.h"
#include "rawfiles.h"
#include "releaseroutes.h"
#include "systemcause.h"
#include "testservice.h"
#include "updaterrun.h"
#include "workingfiles.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

const QString clientName = QStringLiteral("Orvanta云手机");
const QString installedText = QStringLiteral("Update installed");
const QString rolledBackText = QStringLiteral("原有文件均已还原");
const QString stuckText = QStringLiteral("未能全部还原");
const QString unfinishedText = QStringLiteral("下次启动时将完成或还原这次更新");
const QStringList leftoverNames{WorkingFiles::archive, WorkingFiles::extractFolder};
// The silence after which the download of a run that must get past it gives up: only a hang reaches it, where a
// busy machine (a sanitized build, eight updaters at once) outlasts the tests' usual two seconds.
constexpr int mustDownloadStallSeconds = 120;

const FileTree oldFiles{
    {clientName, "old client"},
    {QStringLiteral("data/config.txt"), "old config"},
    {QStringLiteral("data/keep.txt"), "not in the release"},
    {QStringLiteral("keep.txt"), "not in the release either"},
    {QStringLiteral("readme.txt"), "old readme"},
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

// Every folder on the way to each file, as "path/", so a folder left empty shows.
Digests withFolders(Digests digests)
{
    for (const QString& path : digests.keys()) {
        for (int slash = path.indexOf(QLatin1Char('/')); slash > 0; slash = path.indexOf(QLatin1Char('/'), slash + 1))
            digests.insert(path.left(slash + 1), QByteArray());
    }
    return digests;
}

// Everything in the installation, its folders included; and the working files, which no recovery may leave.
Digests installationOf(const QString& appDir)
{
    Digests digests = digestsOf(readTree(appDir));
    QDirIterator folders(appDir, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext())
        digests.insert(QDir(appDir).relativeFilePath(folders.next()) + QLatin1Char('/'), QByteArray());
    return digests;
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

using faultlog::Operation;

// The text of the failure box an updater showed, from its log; empty when it showed none.
QString boxOf(const QString& log)
{
    return log.section(QStringLiteral("Update failed: "), 1).section(QLatin1Char('\n'), 0, 0);
}

// What is wrong with the box an updater showed: "" when it shows none, or one in Chinese (file names and sizes
// aside) that names no working file of the updater's and, when given, the cause the system gave.
QString boxFault(const QString& log, const QString& cause = QString())
{
    const QString box = boxOf(log);
    if (box.isEmpty())
        return QString();
    QString words = box;
    words.remove(QRegularExpression(QStringLiteral("“[^”]*”"))).remove(QStringLiteral(" MB"));
    if (words.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
        return QStringLiteral("the box is not in Chinese: ") + box;
    for (const QString& name : QStringList{WorkingFiles::prefix, WorkingFiles::archive, QStringLiteral("“") + WorkingFiles::extractFolder}) {
        if (box.contains(name))
            return QStringLiteral("the box names a working file: ") + box;
    }
    if (!box.contains(cause))
        return QStringLiteral("the box does not name the cause (%1): %2").arg(cause, box);
    return QString();
}

QString idText(const QString& folder, const QString& name)
{
    const std::optional<orv::files::FileId> id =
        orv::files::Folder(QFile::encodeName(folder).toStdString()).idOf(QFile::encodeName(name).toStdString());
    return id ? QStringLiteral("%1:%2:%3:%4").arg(id->device).arg(id->inode).arg(id->size).arg(id->modifiedNs)
              : QString();
}

// A journal of a rollback with one step that had no old file: its target counts as the new file, to be removed.
// `names` replace or add names of the step.
QByteArray rollbackJournal(const QString& target, const QString& newId, const QStringList& folders = {},
                           const QJsonObject& names = {})
{
    QJsonObject step{{QStringLiteral("target"), target},
                     {QStringLiteral("new"), QStringLiteral(".orvanta-update-0")},
                     {QStringLiteral("newId"), newId}};
    for (auto it = names.begin(); it != names.end(); ++it)
        step.insert(it.key(), it.value());
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 2},
                                     {QStringLiteral("phase"), QStringLiteral("rollback")},
                                     {QStringLiteral("steps"), QJsonArray{step}},
                                     {QStringLiteral("folders"), QJsonArray::fromStringList(folders)}})
        .toJson();
}

// The journal as a renumbered disk shows it: every recorded device number, the installation's included, is
// another one than the files now carry.
bool renumberDisk(const QString& journal)
{
    QJsonObject root = QJsonDocument::fromJson(filetree::readFile(journal)).object();
    const auto renumbered = [](const QString& id) {
        QStringList parts = id.split(QLatin1Char(':'));
        parts[0] = QString::number(parts[0].toULongLong() + 1);
        return parts.join(QLatin1Char(':'));
    };
    QJsonArray steps;
    for (const QJsonValue& value : root.value(QStringLiteral("steps")).toArray()) {
        QJsonObject step = value.toObject();
        for (const QString& key : {QStringLiteral("newId"), QStringLiteral("oldId")}) {
            if (step.contains(key))
                step.insert(key, renumbered(step.value(key).toString()));
        }
        steps.append(step);
    }
    root.insert(QStringLiteral("steps"), steps);
    root.insert(QStringLiteral("device"), renumbered(root.value(QStringLiteral("device")).toString()));
    return !steps.isEmpty() && filetree::writeFile(journal, QJsonDocument(root).toJson());
}

// A program of the user's saving a file: the way editors do, written beside it and renamed over it, or written
// in place, into the file itself.
bool saveAs(const QString& path, const QByteArray& contents, bool inPlace)
{
    if (inPlace)
        return filetree::writeFile(path, contents);
    const QString written = path + QStringLiteral(".saving");
    return filetree::writeFile(written, contents) && ::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) == 0;
}

// The updater stopped at chosen operations, then recovered twice.
struct FaultCase {
    QString name;
    QString faults; // as the preloaded library reads them
    // Stopped once the journal said the install was being rolled back: only the old release is right then.
    bool rollingBack = false;

    // The operation that fails first (with EIO), 0 when none does.
    int firstFailure() const
    {
        for (const QString& fault : faults.split(QLatin1Char(','))) {
            if (fault.endsWith(QStringLiteral(":fail")))
                return fault.section(QLatin1Char(':'), 0, 0).toInt();
        }
        return 0;
    }
};

// The operations a run made, by the library's log: the number of the last one; 0 when there is no log.
int lastOperation(const QString& log)
{
    int last = 0;
    for (const faultlog::Operation& operation : faultlog::read(log))
        last = qMax(last, operation.index);
    return last;
}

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

    // A fresh installation of the old release, with the shipped updater and archiver. Most operations come after
    // the download: one timed out on a busy machine would test nothing.
    std::unique_ptr<UpdaterRun> installation() const
    {
        auto run = std::make_unique<UpdaterRun>();
        run->stallSeconds = mustDownloadStallSeconds;
        writeTree(run->appDir(), oldFiles);
        return run;
    }

    // The updater's file operations in the installation counted, and stopped at `faults`.
    static void preloadFaults(UpdaterRun& run, const QString& faults, const QString& log = QString())
    {
        run.extraEnvironment.insert(
            faultlog::preloaded(QStringLiteral(FAULT_LIBRARY), run.appDir(), QStringLiteral("update"), faults, log));
    }

    static void clearFaults(UpdaterRun& run)
    {
        for (const char* name : {"LD_PRELOAD", "ORVANTA_FAULT_DIR", "ORVANTA_FAULT_PROGRAM", "ORVANTA_FAULTS",
                                 "ORVANTA_FAULT_LOG", "ORVANTA_FAULT_FULL"})
            run.extraEnvironment.remove(QString::fromLatin1(name));
    }

    // The operations of one whole run with `faults`, as the library logs them: all of them, flushes included.
    QVector<Operation> operationsOf(const QString& faults)
    {
        std::unique_ptr<UpdaterRun> run = installation();
        const QString log = run->dir.path() + QStringLiteral("-operations.log");
        preloadFaults(*run, faults, log);
        run->start(arguments(), service.caFile());
        const bool ended = run->process.waitForFinished(hangMs);
        run->output();
        const QVector<Operation> operations = faultlog::read(log);
        QFile::remove(log);
        if (!ended)
            qWarning().noquote() << "The updater did not end:" << run->log;
        return operations;
    }

    // The operation that renames the last new file into place; 0 when an install made none.
    int lastNewFileRename()
    {
        int last = 0;
        for (const Operation& operation : operationsOf(QString())) {
            const QString from = QFileInfo(operation.path).fileName();
            if (operation.kind == QLatin1String("rename") && from.startsWith(WorkingFiles::temporaryPrefix)
                && !from.endsWith(QStringLiteral("-old")))
                last = operation.index;
        }
        return last;
    }

    // "" when the installation is the whole old or the whole new release (onlyOld: the old one) with nothing of
    // the updater's left.
    QString wholeRelease(const QString& appDir, bool onlyOld = false) const
    {
        const Digests now = installationOf(appDir);
        const QStringList left = workingFilesIn(appDir);
        if (now != oldInstallation && (now != newInstallation || onlyOld))
            return (onlyOld ? QStringLiteral("not the old release: ") : QStringLiteral("neither release: ")) + describe(now);
        return left.isEmpty() ? QString() : QStringLiteral("working files left: ") + left.join(QStringLiteral(", "));
    }

    // The installation `before` with the new release over it.
    Digests releasedOver(Digests before) const
    {
        const Digests release = withFolders(digestsOf(newRelease));
        for (auto it = release.cbegin(); it != release.cend(); ++it)
            before.insert(it.key() == QStringLiteral("Vexa云手机") ? clientName : it.key(), it.value());
        return before;
    }

    // The test build of the updater, holding half-way through putting the new files in place.
    void pauseInTheRenamePhase(UpdaterRun& run)
    {
        run.stallSeconds = mustDownloadStallSeconds;
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_PAUSE"), QStringLiteral("rename"));
        run.start(arguments(), service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Paused in the rename phase")), qPrintable(run.log));
    }

    static void kill(UpdaterRun& run)
    {
        run.process.kill();
        QVERIFY(run.process.waitForFinished(hangMs));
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
        if (run.log.contains(QStringLiteral("“”")))
            return QStringLiteral("the box names an empty file");
        const bool journal = QFileInfo::exists(run.path(WorkingFiles::journal));
        if (run.log.contains(installedText) && (now != newInstallation || journal))
            return QStringLiteral("reported installed, but holds ") + describe(now) + (journal ? QStringLiteral(" and its journal") : QString());
        if (run.log.contains(rolledBackText) && (now != oldInstallation || journal))
            return QStringLiteral("reported rolled back, but holds ") + describe(now);
        if ((run.log.contains(stuckText) || run.log.contains(unfinishedText)) && !journal)
            return QStringLiteral("reported an install to be finished later, but has no journal");
        return QString();
    }

    // Runs a batch of cases side by side: the faulted updater, the client's start, the next updater (whose
    // download fails, so it only recovers); the failures, one line each.
    QStringList runBatch(const QVector<FaultCase>& batch)
    {
        std::vector<std::unique_ptr<UpdaterRun>> runs;
        const auto logOf = [](UpdaterRun& run) -> QString { return run.dir.path() + QStringLiteral("-operations.log"); };
        for (const FaultCase& faultCase : batch) {
            runs.push_back(installation());
            preloadFaults(*runs.back(), faultCase.faults, logOf(*runs.back()));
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
            // A failed operation fails with EIO, when the run got as far (a busy machine may time a download out).
            const int failing = batch[int(i)].firstFailure();
            const bool reached = failing > 0 && lastOperation(logOf(run)) >= failing;
            QFile::remove(logOf(run));
            if (problem.isEmpty())
                problem = boxFault(run.log, reached ? systemCause(EIO) : QString());
            if (problem.isEmpty()) {
                finishInterruptedInstall(run.appDir());
                problem = wholeRelease(run.appDir(), batch[int(i)].rollingBack);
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
            QString problem = run.ends(1) ? wholeRelease(run.appDir(), batch[int(i)].rollingBack)
                                          : QStringLiteral("did not end as refused");
            if (problem.isEmpty())
                problem = boxFault(run.log);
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
        for (const QString& failure : qAsConst(failures))
            qWarning().noquote() << failure; // whole: the message below may be cut
        qInfo("%lld cases, %lld of them failed", qint64(cases.size()), qint64(failures.size()));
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
            // Put in place after the updater's half-way pause, as "update" is, but no program: written into in place.
            {QStringLiteral("readme.txt"), "new readme"},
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
        oldInstallation = withFolders(digestsOf(before));
        newInstallation = withFolders(digestsOf(after));
    }

    // Each operation of a whole install, killed before it and failing.
    void everyOperationOfAnInstall()
    {
        const QVector<Operation> operations = operationsOf(QString());
        QVERIFY2(operations.size() > 10, "the library counted no install");
        QVector<FaultCase> cases;
        for (const Operation& operation : operations) {
            if (operation.index == 0)
                continue; // a flush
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
        const int lastRename = lastNewFileRename();
        QVERIFY(lastRename > 0);
        const QString failLast = QStringLiteral("%1:fail").arg(lastRename);
        const QVector<Operation> rollback = operationsOf(failLast);
        // The rollback is recorded first, by a rename of the rewritten journal into place.
        int recorded = 0;
        for (const Operation& operation : rollback) {
            if (!recorded && operation.index > lastRename && operation.kind == QLatin1String("rename")
                && QFileInfo(operation.path).fileName().startsWith(WorkingFiles::journal + QLatin1Char('.')))
                recorded = operation.index;
        }
        QVERIFY(recorded > 0);
        QVector<FaultCase> cases;
        for (const Operation& operation : rollback) {
            if (operation.index <= lastRename)
                continue; // the install's, or a flush
            for (const char* action : {"kill", "fail"}) {
                cases << FaultCase{QStringLiteral("rollback: %1 %2 %3").arg(action, operation.kind, operation.path.section(QLatin1Char('/'), -2)),
                                   failLast + QStringLiteral(",%1:%2").arg(operation.index).arg(QLatin1String(action)),
                                   operation.index > recorded};
            }
        }
        QVERIFY2(cases.size() > 6, "the rollback made no operations");
        runAll(cases);
    }

    // The last new file's rename fails after the others replaced their targets: the box says the old files went
    // back, not that none was changed, and names the file and the cause.
    void failedRenameSaysTheOldFilesWentBack()
    {
        const int lastRename = lastNewFileRename();
        QVERIFY(lastRename > 0);
        std::unique_ptr<UpdaterRun> run = installation();
        preloadFaults(*run, QStringLiteral("%1:fail").arg(lastRename));
        run->start(arguments(), service.caFile());
        QVERIFY2(run->ends(1), qPrintable(run->log));
        const QString told = boxOf(run->log);
        QVERIFY2(told.contains(rolledBackText) && told.contains(systemCause(EIO)), qPrintable(told));
        QCOMPARE(boxFault(run->log, systemCause(EIO)), QString());
        QCOMPARE(installationOf(run->appDir()), oldInstallation);
    }

    // A journal counts only once it is on the disk: each copy is flushed before it takes the journal's name, and
    // the new files and second names are flushed before the journal that says they can be put in place.
    void journalReachesTheDiskFirst()
    {
        const QVector<Operation> operations = operationsOf(QString());
        QCOMPARE(faultlog::renamedUnflushed(operations, WorkingFiles::journal), QStringList());
        QCOMPARE(faultlog::renamedCopies(operations, WorkingFiles::journal), 2); // the write phase's, the rename phase's
        QString lastLink;
        bool flushed = false;
        for (const Operation& operation : operations) {
            const bool journal = QFileInfo(operation.path).fileName().startsWith(WorkingFiles::journal + QLatin1Char('.'));
            if (operation.kind == QLatin1String("link") && operation.path.endsWith(QStringLiteral("-old"))) {
                lastLink = operation.path; // an old file's second name
                flushed = false;
            } else if (operation.kind == QLatin1String("sync") && lastLink.startsWith(operation.path + QLatin1Char('/'))) {
                flushed = true; // the file system that holds them
            } else if (operation.kind == QLatin1String("rename") && journal && !lastLink.isEmpty()) {
                break;
            }
        }
        QVERIFY(!lastLink.isEmpty());
        QVERIFY2(flushed, "the journal took its place before the second names were flushed");
    }

    // The free space is what an unprivileged writer may use, not what root may: blocks kept back for root give
    // the update nothing.
    void freeSpaceIsTheUsers()
    {
        std::unique_ptr<UpdaterRun> run = installation();
        preloadFaults(*run, QString());
        run->extraEnvironment.insert(QStringLiteral("ORVANTA_FAULT_USER_FREE"), QString::number(64 << 20));
        run->start(arguments(), service.caFile());
        QVERIFY2(run->ends(1), qPrintable(run->log));
        QVERIFY2(run->log.contains(QStringLiteral("67108864 are free")), qPrintable(run->log));
        QCOMPARE(installationOf(run->appDir()), oldInstallation);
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
        // The box names the cause, not a working file.
        const QString box = run->log.section(QStringLiteral("Update failed: "), 1).section(QLatin1Char('\n'), 0, 0);
        QCOMPARE(box, QStringLiteral("磁盘空间不足，更新未安装，原有文件均未改动。请清理磁盘空间后重试。"));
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
                                 "over the size limit", "an earlier format", "a new file not named as the updater names it",
                                 "an old file not named after its new one"})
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
            {QStringLiteral("a new file not named as the updater names it"),
             rollbackJournal(QStringLiteral("keep.txt"), victim, {}, {{QStringLiteral("new"), QStringLiteral(".orvanta-update-keep")}})},
            {QStringLiteral("an old file not named after its new one"),
             rollbackJournal(QStringLiteral("keep.txt"), victim, {},
                             {{QStringLiteral("aside"), QStringLiteral(".orvanta-update-9-old")}, {QStringLiteral("oldId"), victim}})},
        };
        QVERIFY(filetree::writeFile(run->path(WorkingFiles::journal), journals.value(kind)));
        const Digests before = installationOf(run->appDir());

        QCOMPARE(finishInterruptedInstall(run->appDir()).outcome, InstallJournal::Outcome::Unreadable);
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

    // A rollback whose old file is nowhere the journal or a pass puts it (someone removed it and the target) does
    // not claim to have put it back: it stops, keeps the journal for the next start, and says which file and why.
    // A file of the user's at a name an earlier pass gives an old file it keeps beside a target ("<target>.old",
    // "<target>.old-2"), even one holding the old file's very bytes, is not that old file: it stays untouched.
    void oldFileNowhereIsNotTakenForPutBack_data()
    {
        QTest::addColumn<QString>("planted"); // empty: nothing
        QTest::newRow("nothing beside the target") << QString();
        QTest::newRow("a file of the user's named readme.txt.old") << QStringLiteral("readme.txt.old");
        QTest::newRow("a file of the user's named readme.txt.old-2") << QStringLiteral("readme.txt.old-2");
    }

    void oldFileNowhereIsNotTakenForPutBack()
    {
        QFETCH(QString, planted);
        std::unique_ptr<UpdaterRun> run = installation();
        const QString newName = QStringLiteral(".orvanta-update-0");
        writeTree(run->appDir(), {{newName, "new readme"}});
        const QString oldId = idText(run->appDir(), QStringLiteral("readme.txt"));
        const QByteArray oldBytes = filetree::readFile(run->path(QStringLiteral("readme.txt")));
        QVERIFY(QFile::remove(run->path(QStringLiteral("readme.txt"))));
        if (!planted.isEmpty())
            writeTree(run->appDir(), {{planted, oldBytes}});
        const QString plantedId = planted.isEmpty() ? QString() : idText(run->appDir(), planted);
        QVERIFY(filetree::writeFile(run->path(WorkingFiles::journal),
                                    rollbackJournal(QStringLiteral("readme.txt"), idText(run->appDir(), newName), {},
                                                    QJsonObject{{QStringLiteral("aside"), QString(newName + QStringLiteral("-old"))},
                                                                {QStringLiteral("oldId"), oldId}})));
        for (int start = 1; start <= 2; ++start) {
            const InstallJournal::Result result = finishInterruptedInstall(run->appDir());
            QCOMPARE(result.outcome, InstallJournal::Outcome::Stuck);
            const QString told = result.notices.join(QString());
            QVERIFY2(told.contains(QStringLiteral("原有文件不在安装记录所说的位置")), qPrintable(told));
            QVERIFY(QFile::exists(run->path(WorkingFiles::journal)));
            QVERIFY(!QFile::exists(run->path(QStringLiteral("readme.txt"))));
            if (!planted.isEmpty()) {
                QCOMPARE(idText(run->appDir(), planted), plantedId);
                QCOMPARE(filetree::readFile(run->path(planted)), oldBytes);
            }
        }
    }

    // The journal of a copied installation (no file there is what it recorded) goes with the first update that
    // takes the folder over, even one whose download is then refused: the next start finds nothing to tell, instead
    // of telling of the copied installation at every start.
    void copiedInstallationsJournalGoesWithARefusedDownload()
    {
        auto run = std::make_unique<UpdaterRun>(UpdaterRun::Build::WithTestSwitches);
        writeTree(run->appDir(), oldFiles);
        pauseInTheRenamePhase(*run);
        kill(*run);
        UpdaterRun copy(UpdaterRun::Build::WithTestSwitches);
        QVERIFY(relocate(run->appDir(), copy.appDir(), false));
        QCOMPARE(finishInterruptedInstall(copy.appDir()).cause, InstallJournal::Cause::Identities);
        const Digests stopped = installationOf(copy.appDir());
        copy.start(arguments(ReleaseRoutes::missing), service.caFile());
        QVERIFY2(copy.ends(1), qPrintable(copy.log));
        QCOMPARE(boxOf(copy.log), QStringLiteral("下载文件失败！"));
        QVERIFY(!QFile::exists(copy.path(WorkingFiles::journal)));
        const InstallJournal::Result next = finishInterruptedInstall(copy.appDir());
        QCOMPARE(next.outcome, InstallJournal::Outcome::Nothing);
        QCOMPARE(next.notices, QStringList());
        Digests expected = stopped; // but the working files, which went with it
        for (const QString& name : stopped.keys()) {
            if (name.section(QLatin1Char('/'), -1).startsWith(WorkingFiles::prefix)
                || leftoverNames.contains(name.section(QLatin1Char('/'), 0, 0)))
                expected.remove(name);
        }
        QCOMPARE(installationOf(copy.appDir()), expected);
    }

    // An unreadable journal stands in no update's way: the next one installs the whole release, after which
    // nothing is left to tell the user of it (the journal stays aside, marked as told).
    void unreadableJournalDoesNotBlockTheNextUpdate()
    {
        std::unique_ptr<UpdaterRun> run = installation();
        QVERIFY(filetree::writeFile(run->path(WorkingFiles::journal), QByteArray()));
        run->start(arguments(), service.caFile());
        QVERIFY2(run->finish(), qPrintable(run->log));
        QVERIFY2(run->log.contains(QStringLiteral("it was kept as")), qPrintable(run->log));
        QCOMPARE(takeUntoldUnreadableJournals(run->appDir()), QStringList());
        Digests now = installationOf(run->appDir());
        const QStringList kept = now.keys().filter(QRegularExpression(
            QStringLiteral("^%1.*%2$").arg(QRegularExpression::escape(WorkingFiles::unreadableJournal), WorkingFiles::toldSuffix)));
        QCOMPARE(kept.size(), 1);
        now.remove(kept.first());
        QCOMPARE(now, newInstallation);
    }

    // A journal that can be neither read nor set aside, in a folder the user may not write: the client's start
    // changes nothing and tells the user so, with the cause; the updater refuses with the same words.
    void journalNeitherReadNorSetAsideIsTold()
    {
        std::unique_ptr<UpdaterRun> run = installation();
        QVERIFY(filetree::writeFile(run->path(WorkingFiles::journal), "not a journal of the updater's"));
        const Digests before = installationOf(run->appDir());
        const QFile::Permissions writable = QFile::permissions(run->appDir());
        QVERIFY(QFile::setPermissions(run->appDir(), QFile::ReadOwner | QFile::ExeOwner));
        InstallJournal::Result result;
        {
            const WithoutFileOverride asUser;
            result = finishInterruptedInstall(run->appDir());
        }
        run->runner = ownerOnlyRunner();
        run->start(arguments(), service.caFile());
        const bool ended = run->ends(1);
        QVERIFY(QFile::setPermissions(run->appDir(), writable));
        QCOMPARE(result.outcome, InstallJournal::Outcome::Stuck);
        const QString told = QStringLiteral("上次更新被中断，其安装记录无法读取，也无法移到一边（权限不足），安装目录中可能新旧文件混杂，"
                                            "所有文件均保持原样。请确认当前用户可以写入安装目录后重试。");
        QCOMPARE(result.notices, QStringList{told});
        QVERIFY2(ended, qPrintable(run->log));
        QCOMPARE(boxOf(run->log), told + QStringLiteral("这次更新未安装。"));
        QCOMPARE(installationOf(run->appDir()), before);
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
        QCOMPARE(finishInterruptedInstall(run->appDir()).outcome, InstallJournal::Outcome::Nothing);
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

    // Killed half-way through putting the new files in place; then, before the client starts, the installation
    // is moved, its disk renumbered (as a restart may do), or it is copied, which gives every file another
    // identity. No old file may be lost.
    void stoppedInstallMovedOrCopied_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"moved", "disk renumbered", "copied"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }

    void stoppedInstallMovedOrCopied()
    {
        QFETCH(QString, change);
        UpdaterRun run(UpdaterRun::Build::WithTestSwitches);
        writeTree(run.appDir(), oldFiles);
        const Digests expected = releasedOver(installationOf(run.appDir()));
        pauseInTheRenamePhase(run);
        kill(run);
        const Digests stopped = installationOf(run.appDir());
        QString place = run.appDir();
        if (change == QLatin1String("moved")) {
            place = run.appDir() + QStringLiteral("-moved");
            QVERIFY(QDir().rename(run.appDir(), place));
        } else if (change == QLatin1String("disk renumbered")) {
            QVERIFY(renumberDisk(run.path(WorkingFiles::journal)));
        } else {
            place = run.appDir() + QStringLiteral("-copy");
            QVERIFY(runTool(run.appDir(), QStringLiteral("cp"), {QStringLiteral("-a"), run.appDir(), place}));
        }
        const InstallJournal::Result result = finishInterruptedInstall(place);
        if (change == QLatin1String("copied")) {
            // Nothing there is what the journal recorded: every file stays, the old ones' second names too, at
            // every start, and the user is told.
            QCOMPARE(result.outcome, InstallJournal::Outcome::Stuck);
            QCOMPARE(result.cause, InstallJournal::Cause::Identities);
            QVERIFY(!result.notices.isEmpty());
            QCOMPARE(installationOf(place), stopped);
            QCOMPARE(finishInterruptedInstall(place).outcome, InstallJournal::Outcome::Stuck);
            QCOMPARE(installationOf(place), stopped);
            QVERIFY(orv::files::removeTree(QFile::encodeName(place).toStdString()));
            place = run.appDir(); // where the files are what it recorded, it finishes
            QCOMPARE(finishInterruptedInstall(place).outcome, InstallJournal::Outcome::Installed);
        } else {
            QCOMPARE(result.outcome, InstallJournal::Outcome::Installed);
        }
        QCOMPARE(installationOf(place), expected);
        QCOMPARE(workingFilesIn(place), QStringList());
        if (place != run.appDir())
            QVERIFY(QDir().rename(place, run.appDir()));
    }

    // Killed half-way through putting the new files in place, then copied, or moved to another disk: no file there
    // is what the journal recorded. The client's start changes nothing and tells the user what happened and what
    // to do, at every start; the next update installs the whole release over it: every file the release names is
    // new, the journal and the old files' second names are gone, the user's files stay.
    void copiedOrMovedToAnotherDiskIsUpdatedWhole_data()
    {
        relocationRows();
    }

    void copiedOrMovedToAnotherDiskIsUpdatedWhole()
    {
        QFETCH(bool, moved);
        const QString disk = moved ? otherDisk() : QString();
        if (moved && disk.isEmpty())
            QSKIP("no folder on another disk to move the installation to");
        auto run = std::make_unique<UpdaterRun>(UpdaterRun::Build::WithTestSwitches);
        writeTree(run->appDir(), oldFiles);
        writeTree(run->appDir(), {{QStringLiteral("notes/mine.txt"), "the user's own"}});
        const Digests expected = releasedOver(installationOf(run->appDir()));
        pauseInTheRenamePhase(*run);
        kill(*run);
        UpdaterRun place(UpdaterRun::Build::WithTestSwitches, disk); // its folder takes the installation
        QVERIFY(relocate(run->appDir(), place.appDir(), moved));
        const Digests stopped = installationOf(place.appDir());
        QVERIFY(stopped.contains(WorkingFiles::journal));
        for (int start = 1; start <= 2; ++start) {
            const InstallJournal::Result result = finishInterruptedInstall(place.appDir());
            QCOMPARE(result.outcome, InstallJournal::Outcome::Stuck);
            QCOMPARE(result.cause, InstallJournal::Cause::Identities);
            const QString told = result.notices.join(QString());
            QVERIFY2(told.contains(QStringLiteral("复制或移到了别的磁盘")) && told.contains(QStringLiteral("在线更新")),
                     qPrintable(told));
            QCOMPARE(installationOf(place.appDir()), stopped);
        }
        place.stallSeconds = mustDownloadStallSeconds;
        place.start(arguments(), service.caFile());
        QVERIFY2(place.finish(), qPrintable(place.log));
        QCOMPARE(installationOf(place.appDir()), expected);
        QCOMPARE(workingFilesIn(place.appDir()), QStringList());
        QCOMPARE(finishInterruptedInstall(place.appDir()).outcome, InstallJournal::Outcome::Nothing);
    }

    // A program saves a file at a target the paused (or killed) updater has not put in place yet: a file the
    // release replaces, by rename or into the old file itself, or one at a name it adds. That file stays; the
    // install is rolled back around it, the target's old file (where it still is one) is kept beside it, and
    // the user is told.
    void fileSavedAtATarget_data()
    {
        QTest::addColumn<bool>("killed"); // else the updater goes on
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("inPlace"); // else saved by rename
        QTest::addColumn<QString>("oldKeptAs"); // empty: the release adds the target, or the old file was written over
        for (bool killed : {false, true}) {
            const char* how = killed ? "killed, " : "paused, ";
            QTest::newRow(qPrintable(how + QStringLiteral("a file the release replaces")))
                << killed << QStringLiteral("update") << false << QStringLiteral("update.old");
            if (killed) // while it runs, the updater's own program cannot be written into
                QTest::newRow(qPrintable(how + QStringLiteral("a file the release replaces, written in place")))
                    << killed << QStringLiteral("update") << true << QString();
            QTest::newRow(qPrintable(how + QStringLiteral("a file the release adds")))
                << killed << QStringLiteral("plugins/video/decoder.so") << false << QString();
        }
        // A file of the user's already has the name the old file would get: it stays, and the old file gets the next.
        QTest::newRow("killed, a file the release replaces, its first kept name taken")
            << true << QStringLiteral("update") << false << QStringLiteral("update.old-2");
    }

    void fileSavedAtATarget()
    {
        QFETCH(bool, killed);
        QFETCH(QString, target);
        QFETCH(bool, inPlace);
        QFETCH(QString, oldKeptAs);
        UpdaterRun run(UpdaterRun::Build::WithTestSwitches);
        writeTree(run.appDir(), oldFiles);
        if (oldKeptAs.endsWith(QStringLiteral("-2")))
            writeTree(run.appDir(), {{target + QStringLiteral(".old"), "a file of the user's"}});
        Digests expected = installationOf(run.appDir());
        pauseInTheRenamePhase(run);
        if (killed)
            kill(run);
        const QByteArray saved = "saved by a program of the user's";
        QVERIFY(saveAs(run.path(target), saved, inPlace));
        QStringList told;
        if (killed) {
            const InstallJournal::Result result = finishInterruptedInstall(run.appDir());
            QCOMPARE(result.outcome, InstallJournal::Outcome::RolledBack);
            told = result.notices;
        } else {
            run.resume();
            QVERIFY2(run.ends(1), qPrintable(run.log));
            told << run.log;
        }
        QVERIFY2(told.join(QString()).contains(target), qPrintable(told.join(QLatin1Char('\n'))));
        if (!oldKeptAs.isEmpty())
            expected.insert(oldKeptAs, expected.value(target));
        expected.insert(target, digestsOf({{target, saved}}).value(target));
        QCOMPARE(installationOf(run.appDir()), withFolders(expected));
        QCOMPARE(workingFilesIn(run.appDir()), QStringList());
    }

    // A program saves a file at a target the paused updater has not put in place yet, by rename or into the old
    // file itself; the updater goes on, meets it and rolls back around it, and is killed at each of its
    // operations from the save on. After the client's next start the journal is gone and every file is as the
    // rollback promises: the saved file at the target, the target's old file beside it (where it is still one),
    // every other file old; and the user is told.
    void everyOperationOfARollbackAroundASavedFile_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("saved by rename") << false;
        QTest::newRow("written in place") << true;
    }

    void everyOperationOfARollbackAroundASavedFile()
    {
        QFETCH(bool, inPlace);
        const QString target = QStringLiteral("readme.txt");
        const QByteArray saved = "saved by a program of the user's";
        Digests expected; // what the rollback promises: the saved file stays, the old one beside it unless written into
        const auto pausedThenSaved = [&](const QString& faults, const QString& log) {
            auto run = std::make_unique<UpdaterRun>(UpdaterRun::Build::WithTestSwitches);
            writeTree(run->appDir(), oldFiles);
            if (expected.isEmpty()) {
                expected = installationOf(run->appDir());
                if (!inPlace)
                    expected.insert(target + QStringLiteral(".old"), expected.value(target));
                expected.insert(target, digestsOf({{target, saved}}).value(target));
            }
            preloadFaults(*run, faults, log);
            pauseInTheRenamePhase(*run);
            if (!saveAs(run->path(target), saved, inPlace))
                qWarning() << "could not save" << target;
            return run;
        };
        // The whole run once: the operations from the save on, and what it promises.
        const QString log = QDir::temp().filePath(QStringLiteral("rollback-around-a-saved-file.log"));
        QFile::remove(log);
        std::unique_ptr<UpdaterRun> whole = pausedThenSaved(QString(), log);
        const int paused = lastOperation(log);
        whole->resume();
        QVERIFY2(whole->ends(1), qPrintable(whole->log));
        const QString told = boxOf(whole->log);
        QVERIFY2(boxFault(whole->log).isEmpty() && told.contains(QStringLiteral("“%1”").arg(target)), qPrintable(whole->log));
        QVERIFY2(!told.contains(rolledBackText), qPrintable(told)); // not every old file went back
        QCOMPARE(installationOf(whole->appDir()), expected);
        const int last = lastOperation(log);
        QFile::remove(log);
        QVERIFY2(paused > 0 && last > paused + 6, "the library counted no rollback");
        qInfo("Killed at each of the %d operations from the save on", last - paused);
        whole.reset();

        QStringList failures;
        for (int first = paused + 1; first <= last; first += batchSize) {
            std::vector<std::unique_ptr<UpdaterRun>> runs;
            for (int step = first; step <= last && step < first + batchSize; ++step)
                runs.push_back(pausedThenSaved(QStringLiteral("%1:kill").arg(step), QString()));
            for (const auto& run : runs)
                run->resume();
            for (std::size_t i = 0; i < runs.size(); ++i) {
                UpdaterRun& run = *runs[i];
                const QString name = QStringLiteral("killed at operation %1").arg(first + int(i));
                if (!run.process.waitForFinished(hangMs)) {
                    failures << name + QStringLiteral(": the updater did not end");
                    continue;
                }
                const InstallJournal::Result result = finishInterruptedInstall(run.appDir());
                const Digests now = installationOf(run.appDir());
                if (now != expected)
                    failures << name + QStringLiteral(": holds ") + describe(now);
                else if (result.outcome == InstallJournal::Outcome::RolledBack
                         && !result.notices.join(QString()).contains(QStringLiteral("“%1”").arg(target)))
                    failures << name + QStringLiteral(": rolled back untold: ") + result.notices.join(QString());
                else if (result.outcome != InstallJournal::Outcome::RolledBack
                         && result.outcome != InstallJournal::Outcome::Nothing)
                    failures << name + QStringLiteral(": the client's start ended no rollback");
            }
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // A link put where the release is unpacked, once the updater made that folder: nothing is unpacked through it.
    void linkAtTheUnpackFolder()
    {
        QTemporaryDir outside;
        UpdaterRun run(UpdaterRun::Build::WithTestSwitches);
        writeTree(run.appDir(), oldFiles);
        const Digests before = installationOf(run.appDir());
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_PAUSE"), QStringLiteral("unpack"));
        run.start(arguments(), service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Paused in the unpack phase")), qPrintable(run.log));
        QVERIFY(QDir(run.path(WorkingFiles::extractFolder)).removeRecursively());
        QVERIFY(QFile::link(outside.path(), run.path(WorkingFiles::extractFolder)));
        run.resume();
        QVERIFY2(run.ends(1), qPrintable(run.log));
        QVERIFY2(run.log.contains(QStringLiteral("解压文件失败！")), qPrintable(run.log));
        QCOMPARE(readTree(outside.path()), FileTree());
        QCOMPARE(installationOf(run.appDir()), before);
        QCOMPARE(workingFilesIn(run.appDir()), QStringList());
    }

    // Something at the journal's name that is no file: neither blocks the start nor stands in an update's way.
    void journalThatIsNoFile_data()
    {
        QTest::addColumn<bool>("fifo"); // else a folder
        QTest::newRow("a FIFO") << true;
        QTest::newRow("a folder") << false;
    }

    void journalThatIsNoFile()
    {
        QFETCH(bool, fifo);
        std::unique_ptr<UpdaterRun> run = installation();
        const QByteArray journal = QFile::encodeName(run->path(WorkingFiles::journal));
        QVERIFY((fifo ? ::mkfifo(journal.constData(), 0600) : ::mkdir(journal.constData(), 0700)) == 0);
        QCOMPARE(finishInterruptedInstall(run->appDir()).outcome, InstallJournal::Outcome::Unreadable);
        const QStringList kept = takeUntoldUnreadableJournals(run->appDir());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(orv::files::kindOf(QFile::encodeName(run->path(kept.first() + WorkingFiles::toldSuffix)).toStdString()),
                 fifo ? orv::files::Kind::Other : orv::files::Kind::Folder);
        run->start(arguments(), service.caFile());
        QVERIFY2(run->finish(), qPrintable(run->log));
        QCOMPARE(filetree::readFile(run->path(clientName)), QByteArray("new client"));
    }

    // Without hard links no old file could be kept while its new one is put in place: found before anything is
    // downloaded, and said so.
    void fileSystemWithoutHardLinks()
    {
        const int downloads = ReleaseRoutes::downloads(service, ReleaseRoutes::complete);
        std::unique_ptr<UpdaterRun> run = installation();
        preloadFaults(*run, QString());
        run->extraEnvironment.insert(QStringLiteral("ORVANTA_FAULT_NO_LINKS"), QStringLiteral("1"));
        run->start(arguments(), service.caFile());
        QVERIFY2(run->ends(1), qPrintable(run->log));
        QVERIFY2(run->log.contains(QStringLiteral("不支持硬链接")), qPrintable(run->log));
        QCOMPARE(ReleaseRoutes::downloads(service, ReleaseRoutes::complete), downloads);
        QCOMPARE(installationOf(run->appDir()), oldInstallation);
        QCOMPARE(workingFilesIn(run->appDir()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestUpdateFaults)
#include "tst_update_faults.moc"
