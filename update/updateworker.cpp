#include "updateworker.h"

#include "archiverprotocol.h"
#include "curltransfer.h"
#include "installjournal.h"
#include "processcontrol.h"
#include "rawfiles.h"
#include "releaseinstall.h"
#include "systemcause.h"
#include "workingfiles.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <sys/stat.h>

namespace {

constexpr int connectTimeoutMs = 15000;
constexpr int archiverLimitMs = 10 * 60 * 1000;
constexpr int clientExitMs = 5000;
constexpr int waitSliceMs = 100;

// A download that delivers nothing for this long has stalled; tests shorten it.
int stallSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ORVANTA_UPDATE_STALL_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 30;
}

void setArchiverArguments(QProcess& archiver, const QString& extractDir, const QString& archivePath)
{
#ifdef Q_OS_WIN
    archiver.setNativeArguments(QStringLiteral("x -y \"-op%1\" \"%2\"").arg(extractDir, archivePath));
#else
    archiver.setArguments({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-op") + extractDir, archivePath});
#endif
}

// Removes a working folder of the updater whatever names it holds; a link standing in its place goes, never
// what it points to.
void removeWorkingFolder(const QString& folder)
{
    if (!orv::files::removeTree(QFile::encodeName(folder).toStdString()))
        qDebug() << "Failed to remove" << folder;
}

QString refusal(const QStringList& problems)
{
    if (problems.isEmpty())
        return QString();
    for (const QString& problem : problems)
        qDebug().noquote() << "In the way:" << problem;
    QString text = QStringLiteral("更新未安装，原有文件均未改动：") + problems.first();
    if (problems.size() > 1)
        text += QStringLiteral("（另有 %1 处）").arg(problems.size() - 1);
    return text + QStringLiteral("。");
}

// What stopped an install, as the box names it: the cause where the system told one the user can act on (a
// full disk, no hard links), else the file that failed with the system's cause; never a working file of the
// updater.
QString causeText(const InstallJournal::Result& result, const QString& targetPattern)
{
    if (result.error == ENOSPC || result.error == EDQUOT)
        return systemCause(result.error);
    switch (result.cause) {
    case InstallJournal::Cause::HardLinks:
        return QStringLiteral("安装目录所在的文件系统不支持硬链接");
    case InstallJournal::Cause::Journal:
        return QStringLiteral("安装记录无法写入或删除（%1）").arg(systemCause(result.error));
    default:
        return targetPattern.arg(result.failed)
               + (result.error == 0 ? QString() : QStringLiteral("（%1）").arg(systemCause(result.error)));
    }
}

// Nothing installed changed.
QString unchangedText(const InstallJournal::Result& result, const QString& targetPattern)
{
    return causeText(result, targetPattern) + QStringLiteral("，更新未安装，原有文件均未改动。") + installFolderAdvice(result.error);
}

QString renameFailureText(const InstallJournal::Result& result)
{
    const QString changed = result.notices.join(QString());
    const QString advice = installFolderAdvice(result.error);
    if (result.outcome == InstallJournal::Outcome::RolledBack) {
        const QString targetPattern = QStringLiteral("“%1”未能更新");
        if (changed.isEmpty()) {
            if (result.cause != InstallJournal::Cause::Target || result.error == ENOSPC || result.error == EDQUOT)
                return unchangedText(result, targetPattern);
            return causeText(result, targetPattern) + QStringLiteral("，更新未安装，原有文件均已还原。") + advice;
        }
        // Only that a program changed a target: the notices say which, and where its old file went.
        const bool changedOnly = result.cause == InstallJournal::Cause::Target && result.error == 0;
        return (changedOnly ? QStringLiteral("安装期间，有文件被其他程序改动") : causeText(result, targetPattern))
               + QStringLiteral("，更新未安装：") + changed + QStringLiteral("其余文件均已还原为原有版本。") + advice;
    }
    if (result.cause == InstallJournal::Cause::Journal)
        return QStringLiteral("更新未能完成：%1。下次启动时将完成或还原这次更新。").arg(causeText(result, QString())) + advice
               + changed;
    return QStringLiteral("更新未能完成，也未能全部还原：%1。下次启动时将再次还原。").arg(causeText(result, QStringLiteral("“%1”")))
           + advice + changed;
}

// The installation cannot be written: found before anything is downloaded or changed.
QString unwritableText(int error)
{
    return QStringLiteral("无法写入安装目录（%1），更新未安装，原有文件均未改动。").arg(systemCause(error))
           + installFolderAdvice(error);
}

QString megabytes(qint64 bytes, bool roundUp)
{
    constexpr qint64 megabyte = 1 << 20;
    return QString::number((qMax<qint64>(bytes, 0) + (roundUp ? megabyte - 1 : 0)) / megabyte);
}

// atLeast: only part of the need is known yet. available: -1 when the system cannot tell.
QString spaceProblem(qint64 need, qint64 available, bool atLeast)
{
    const QString needed = QStringLiteral("%1需要 %2 MB").arg(atLeast ? QStringLiteral("至少") : QString(), megabytes(need, true));
    if (available < 0)
        return QStringLiteral("磁盘空间不足（%1）").arg(needed);
    return QStringLiteral("磁盘空间不足（%1，可用 %2 MB）").arg(needed, megabytes(available, false));
}

// What the archiver said a release unpacks to when its files did not fit on the disk; none for another failure.
std::optional<qint64> unpackedWithoutRoom(const QProcess& archiver, const QByteArray& output)
{
    if (archiver.exitStatus() != QProcess::NormalExit || archiver.exitCode() != orv::archiver::noRoomExitCode)
        return std::nullopt;
    const int at = output.indexOf(orv::archiver::noRoomPrefix);
    if (at < 0)
        return qint64(0);
    const QByteArray rest = output.mid(at + int(qstrlen(orv::archiver::noRoomPrefix)));
    int digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    return rest.left(digits).toLongLong();
}

// The downloaded archive could not be kept in the installation folder.
QString archiveNotKept(int error)
{
    return QStringLiteral("下载的更新文件无法保存到安装目录（%1），更新未安装，原有文件均未改动。").arg(systemCause(error))
           + installFolderAdvice(error);
}

} // namespace

UpdateWorker::UpdateWorker(QObject* window, UpdateJob job, std::shared_ptr<ProcessHandle> client,
                           std::shared_ptr<orv::files::FolderLock> lock)
    : window(window)
    , job(std::move(job))
    , client(std::move(client))
    , lock(std::move(lock))
{
}

void UpdateWorker::cancel()
{
    cancelled = true;
}

void UpdateWorker::post(const char* slot, int value)
{
    QMetaObject::invokeMethod(window, slot, Qt::QueuedConnection, Q_ARG(int, value));
}

void UpdateWorker::fail(const QString& message)
{
    QMetaObject::invokeMethod(window, "onWorkerError", Qt::QueuedConnection, Q_ARG(QString, message));
}

void UpdateWorker::runUpdateWorker()
{
    const QString failure = install();
    if (done)
        QMetaObject::invokeMethod(window, "onWorkerFinished", Qt::QueuedConnection);
    else if (cancelled)
        qDebug() << "Update cancelled"; // the window is gone: no box
    else
        fail(failure);
}

// The update from start to end; the failure text, empty when installed or cancelled before the rename phase.
QString UpdateWorker::install()
{
    // A journal that cannot be read is kept aside: the release is then installed whole over whatever it left.
    const InstallJournal::Result recovered = InstallJournal::recover(job.appDir);
    for (const QString& notice : recovered.notices)
        qDebug().noquote() << notice;
    if (const QString refused = takeOver(recovered); !refused.isEmpty())
        return refused;
    removeWorkingFiles(job.appDir); // the archive's name included, and a link in its place
    if (const QString refused = checkFolder(); !refused.isEmpty())
        return refused;
    freeAtStart = freeSpace();
    if (const QString refused = checkSpaceForDownload(); !refused.isEmpty())
        return refused;
    QString failure = fetchRelease();
    // What is checked is what gets written: the client may change its files until it has ended.
    if (failure.isEmpty() && awaitClientExit()) {
        ReleaseInstall release(job.extractDir, job.appDir, job.mainExeName);
        totalFiles = release.files();
        failure = checkRelease(release);
        if (failure.isEmpty())
            failure = copyDir(release);
    }
    removeWorkingFolder(job.extractDir);
    QFile::remove(job.archivePath);
    if (done) // the whole release stands over what an unreadable journal left: nothing of it is left to tell
        takeUntoldUnreadableJournals(job.appDir);
    return failure;
}

// What a recovery left stands in the way only when it could not end. A journal of none of this folder's files
// (the installation was copied, or moved to another disk) can never end: it goes, and the whole release put in
// place over what it left makes every file it names new.
QString UpdateWorker::takeOver(const InstallJournal::Result& recovered) const
{
    if (recovered.outcome != InstallJournal::Outcome::Stuck)
        return QString();
    if (recovered.cause != InstallJournal::Cause::Identities)
        return recovered.notices.join(QString()) + QStringLiteral("这次更新未安装。");
    const int error = InstallJournal::discardStale(job.appDir);
    if (error == 0)
        return QString();
    return QStringLiteral("上次中断的更新留下的安装记录无法删除（%1），更新未安装，原有文件均未改动。").arg(systemCause(error))
           + installFolderAdvice(error);
}

// The install keeps each old file under a second name until its new one stands: a folder that cannot be written,
// or a file system without hard links, is found before anything is downloaded.
QString UpdateWorker::checkFolder() const
{
    const int error = orv::files::hardLinkError(QFile::encodeName(job.appDir).toStdString(),
                                                QFile::encodeName(WorkingFiles::temporaryPrefix + QStringLiteral("link-check")).toStdString());
    if (error == 0)
        return QString();
    qDebug() << "The installation cannot keep an old file under a second name:" << std::strerror(error);
    if (error != EPERM && error != EOPNOTSUPP)
        return unwritableText(error);
    return QStringLiteral("安装目录所在的文件系统不支持硬链接，无法安全地更新。请将程序安装到本地磁盘后重新安装。");
}

QString UpdateWorker::fetchRelease()
{
    if (const QString failure = downloadArchive(); !failure.isEmpty())
        return failure;
    return extractArchive();
}

// The whole need: the archive, the unpacked tree, the install's copies of the release's files, and the margin (the
// files kept aside are second names, not copies, and take nothing). It is held against the free space before the
// download, as found then and as the system tells it now with what the archive and the tree took counted back in.
// Where the system cannot tell the free space, nothing is refused for it: a failed write still leaves the
// installation as it was.
QString UpdateWorker::checkRelease(const ReleaseInstall& release) const
{
    QStringList problems = release.problems();
    if (const QString problem = spaceProblemOf(release.bytes(), release.bytes()); !problem.isEmpty())
        problems << problem;
    if (!problems.isEmpty())
        return refusal(problems);
    if (release.files() == 0)
        return QStringLiteral("解压文件失败！"); // nothing to install is no release
    return QString();
}

// The whole need, for a release that unpacks to `unpacked` bytes of which `onDisk` stand in the unpack folder,
// against the free space before the download; empty when it fits, or when the system cannot tell the free space
// and nothing says it did not fit (the archiver found no room: `unpacked` is then what it said).
QString UpdateWorker::spaceProblemOf(qint64 unpacked, qint64 onDisk, bool noRoom) const
{
    const qint64 taken = downloaded + onDisk;
    const qint64 need = downloaded + 2 * unpacked + spaceMargin;
    const qint64 now = freeSpace();
    const qint64 before = now < 0 ? freeAtStart : freeAtStart < 0 ? now + taken : qMin(freeAtStart, now + taken);
    if (!noRoom && (before < 0 || need <= before))
        return QString();
    qDebug() << "Not enough free space: the install needs" << need << "bytes in all," << before
             << "were free before the download";
    return spaceProblem(need, before, false);
}

// Before a byte of the release is requested: the free space against what of the whole need is known then, the
// archive as its length is announced, and the margin. What it unpacks to is known, and counted with the rest,
// once it is unpacked (checkRelease). Where the system cannot tell the free space, nothing is refused for it.
QString UpdateWorker::checkSpaceForDownload()
{
    headLength = announcedArchiveLength();
    if (freeAtStart < 0)
        return QString();
    const qint64 need = qMax<qint64>(headLength, 0) + spaceMargin;
    if (need <= freeAtStart)
        return QString();
    qDebug() << "Not enough free space for the download: it needs at least" << need << "bytes," << freeAtStart
             << "are free";
    return refusal({spaceProblem(need, freeAtStart, true)});
}

// The archive comes from the address checked against the allowed hosts, never from one a reply names.
CurlRequest UpdateWorker::archiveRequest() const
{
    CurlRequest request;
    request.url = job.downloadUrl;
    request.timeoutMs = 0;
    request.followRedirects = false;
    request.httpsOnly = true;
    request.connectTimeoutMs = connectTimeoutMs;
    request.silenceMs = stallSeconds() * 1000;
    // An error page is no part of the release: the slider must not count its bytes.
    request.failOnHttpError = true;
    return request;
}

qint64 UpdateWorker::announcedArchiveLength() const
{
    CurlRequest request = archiveRequest();
    request.headersOnly = true;
    request.progress = [this](qint64, qint64) { return !cancelled; };
    const CurlResult result = curlTransfer(request);
    const bool answered = result.ok() && result.status >= 200 && result.status <= 299;
    return answered ? result.announcedLength : -1;
}

qint64 UpdateWorker::freeSpace() const
{
    const qint64 free = job.hooks.freeSpace ? job.hooks.freeSpace(job.appDir)
                                            : orv::files::freeSpace(QFile::encodeName(job.appDir).toStdString());
    return free < 0 ? -1 : free;
}

QString UpdateWorker::downloadArchive()
{
    QFile file(job.archivePath);
    // Only a file of its own: never written through a link someone left in its place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        const int error = errno;
        qDebug() << "Failed to open file for writing" << file.errorString();
        return archiveNotKept(error);
    }
    CurlRequest request = archiveRequest();
    // The archive may take what the free space found at the start leaves beyond the margin: a longer one is
    // stopped when its length is announced, or when its bytes reach that.
    const qint64 room = freeAtStart < 0 ? std::numeric_limits<qint64>::max() : freeAtStart - spaceMargin;
    qint64 announced = 0;
    int writeError = 0;
    request.sink = [&](const char* data, size_t size) {
        downloaded += qint64(size);
        if (downloaded > room)
            return false;
        if (file.write(data, qint64(size)) == qint64(size))
            return true;
        writeError = errno;
        return false;
    };
    request.progress = [&](qint64 total, qint64 now) {
        announced = total;
        return total <= room && onDownloadProgress(total, now);
    };
    const CurlResult result = curlTransfer(request);
    const bool written = writeError == 0 && file.flush() && file.error() == QFileDevice::NoError;
    writeError = written ? 0 : writeError != 0 ? writeError : errno;
    file.close();
    // The largest figure known: the length announced before the download and by its reply, or what came.
    const qint64 need = std::max({headLength, announced, result.announcedLength, downloaded});
    if (need > room) {
        qDebug() << "Download stopped: the archive needs more than the" << room << "bytes the free space leaves";
        return refusal({spaceProblem(need + spaceMargin, freeAtStart, true)});
    }
    if (writeError != 0) {
        qDebug() << "Failed to write the archive" << file.errorString();
        return archiveNotKept(writeError);
    }
    if (!result.ok())
        return QStringLiteral("下载文件失败！");
    if (result.status < 200 || result.status > 299) {
        qDebug() << "Download refused with HTTP status" << result.status;
        return QStringLiteral("下载文件失败！");
    }
    return QString();
}

bool UpdateWorker::onDownloadProgress(qint64 total, qint64 now)
{
    if (total > 0) {
        const int progress = int(now * 90 / total);
        if (progress != lastDownloadProgress) {
            lastDownloadProgress = progress;
            post("onDownloadProgress", progress);
        }
    }
    return !cancelled;
}

QString UpdateWorker::extractArchive()
{
    const QString failed = QStringLiteral("解压文件失败！");
    removeWorkingFolder(job.extractDir);
    if (::mkdir(QFile::encodeName(job.extractDir).constData(), 0777) != 0) {
        const int error = errno;
        qDebug() << "Extraction failed: cannot make" << job.extractDir << std::strerror(error);
        return QStringLiteral("解压文件失败：安装目录中无法建立解压用的文件夹（%1）。").arg(systemCause(error)) + installFolderAdvice(error);
    }
    if (job.hooks.beforeUnpack)
        job.hooks.beforeUnpack();
    QProcess archiver;
    archiver.setProgram(job.archiverPath);
    setArchiverArguments(archiver, job.extractDir, job.archivePath);
    archiver.setStandardInputFile(QProcess::nullDevice());
    archiver.setProcessChannelMode(QProcess::MergedChannels);
    archiver.start();
    if (!archiver.waitForStarted()) {
        qDebug() << "Extraction failed: the archiver could not be started" << archiver.errorString();
        return failed;
    }
    if (!waitForArchiver(archiver))
        return failed;
    const QByteArray output = archiver.readAll().trimmed();
    if (!output.isEmpty())
        qDebug().noquote() << "archiver:" << QString::fromLocal8Bit(output);
    if (archiver.exitStatus() != QProcess::NormalExit || archiver.exitCode() != 0) {
        qDebug() << "Extraction failed with exit code" << archiver.exitCode();
        const std::optional<qint64> unpacked = unpackedWithoutRoom(archiver, output);
        if (!unpacked)
            return failed;
        removeWorkingFolder(job.extractDir); // what it wrote goes before the free space is measured
        return refusal({spaceProblemOf(*unpacked, 0, true)});
    }
    return QString();
}

// Bounded, and given up when the update is cancelled; an archiver that is given up on is ended.
bool UpdateWorker::waitForArchiver(QProcess& archiver)
{
    QElapsedTimer clock;
    clock.start();
    while (!archiver.waitForFinished(waitSliceMs)) {
        if (archiver.state() == QProcess::NotRunning)
            break;
        if (cancelled || clock.hasExpired(archiverLimitMs)) {
            qDebug() << "Extraction stopped:" << (cancelled ? "cancelled" : "the archiver took too long");
            archiver.kill();
            archiver.waitForFinished();
            return false;
        }
    }
    return true;
}

// The client was asked to end before the download; the files it uses are replaced only once it is gone,
// and one that ignores the request is ended by force. False when the update was cancelled meanwhile.
bool UpdateWorker::awaitClientExit()
{
    if (!client)
        return !cancelled;
    for (bool force : {false, true}) {
        if (cancelled)
            return false;
        if (force)
            client->terminate(true);
        QElapsedTimer clock;
        clock.start();
        while (!clock.hasExpired(clientExitMs) && !cancelled) {
            if (client->waitForExit(waitSliceMs))
                return true;
        }
    }
    if (cancelled)
        return false;
    qDebug() << "The client did not end; its files are replaced all the same";
    return true;
}

// Nothing installed changes unless every new file was written; then all are put in place in one pass, which
// is rolled back whole when one of them cannot be.
QString UpdateWorker::copyDir(ReleaseInstall& release)
{
    copiedFiles = 0;
    const ReleaseInstall::Progress progress = [this](ReleaseInstall::Phase phase, int done) {
        if (phase == ReleaseInstall::Phase::Write)
            countCopied();
        if (job.hooks.afterFile)
            job.hooks.afterFile(phase, done, totalFiles);
        return !cancelled;
    };
    switch (release.writeNewFiles(progress)) {
    case ReleaseInstall::Written::Stopped:
        return QString();
    case ReleaseInstall::Written::Failed:
        return unchangedText(release.writeFailure(), QStringLiteral("“%1”未能写入"));
    case ReleaseInstall::Written::All:
        break;
    }
    const InstallJournal::Result result = release.renameIntoPlace(progress);
    done = result.outcome == InstallJournal::Outcome::Installed;
    return done ? QString() : renameFailureText(result);
}

void UpdateWorker::countCopied()
{
    QMutexLocker lock(&copyMutex);
    ++copiedFiles;
    const int percent = int(double(copiedFiles) / totalFiles * 100); // a release without files never gets here
    post("onCopyProgress", 80 + 10 * (percent / 100));
}
