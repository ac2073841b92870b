#include "updateworker.h"

#include "curltransfer.h"
#include "installjournal.h"
#include "processcontrol.h"
#include "rawfiles.h"
#include "releaseinstall.h"
#include "workingfiles.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <limits>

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
// full disk, no hard links), else the file that failed; never a working file of the updater.
QString causeText(const InstallJournal::Result& result, const QString& targetPattern)
{
    if (result.error == ENOSPC || result.error == EDQUOT)
        return QStringLiteral("磁盘空间不足");
    switch (result.cause) {
    case InstallJournal::Cause::HardLinks:
        return QStringLiteral("安装目录所在的文件系统不支持硬链接");
    case InstallJournal::Cause::Journal:
        return QStringLiteral("安装记录无法写入或删除（%1）").arg(QString::fromLocal8Bit(std::strerror(result.error)));
    default:
        return targetPattern.arg(result.failed);
    }
}

// Nothing installed changed.
QString unchangedText(const InstallJournal::Result& result, const QString& targetPattern)
{
    return causeText(result, targetPattern) + QStringLiteral("，更新未安装，原有文件均未改动。");
}

QString renameFailureText(const InstallJournal::Result& result)
{
    QString text;
    const bool targetFailed = result.cause == InstallJournal::Cause::Target && result.error != ENOSPC;
    if (result.outcome == InstallJournal::Outcome::RolledBack)
        text = targetFailed ? QStringLiteral("“%1”未能更新，更新未安装，原有文件均已还原。请关闭正在使用这些文件的程序后重新安装。")
                                  .arg(result.failed)
                            : unchangedText(result, QStringLiteral("“%1”未能更新"));
    else if (result.cause == InstallJournal::Cause::Journal)
        text = QStringLiteral("更新未能完成：%1。下次启动时将完成或还原这次更新。").arg(causeText(result, QString()));
    else
        text = QStringLiteral("“%1”未能更新，原有文件未能全部还原，下次启动时将再次还原。").arg(result.failed);
    return text + result.notices.join(QString());
}

QString megabytes(qint64 bytes, bool roundUp)
{
    constexpr qint64 megabyte = 1 << 20;
    return QString::number((qMax<qint64>(bytes, 0) + (roundUp ? megabyte - 1 : 0)) / megabyte);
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
    if (recovered.outcome == InstallJournal::Outcome::Stuck)
        return QStringLiteral("上次中断的更新未能完成，也未能还原。请关闭正在使用安装目录中文件的程序后重试。");
    removeWorkingFiles(job.appDir); // the archive's name included, and a link in its place
    if (!canKeepOldFiles())
        return QStringLiteral("安装目录所在的文件系统不支持硬链接，无法安全地更新。请将程序安装到本地磁盘后重新安装。");
    freeAtStart = freeSpace();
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
    return failure;
}

// The install keeps each old file under a second name until its new one stands; a file system without hard
// links is found before anything is downloaded.
bool UpdateWorker::canKeepOldFiles() const
{
    const int error = orv::files::hardLinkError(QFile::encodeName(job.appDir).toStdString(),
                                                QFile::encodeName(WorkingFiles::temporaryPrefix + QStringLiteral("link-check")).toStdString());
    if (error != EPERM && error != EOPNOTSUPP)
        return true; // anything else the install meets again, and reports, where it happens
    qDebug() << "The installation's file system has no hard links:" << std::strerror(error);
    return false;
}

QString UpdateWorker::fetchRelease()
{
    if (!downloadArchive())
        return QStringLiteral("下载文件失败！");
    if (!extractArchive())
        return QStringLiteral("解压文件失败！");
    return QString();
}

// The whole need against the free space found before the download, which the archive and the unpacked tree have
// taken from since: the install's copies of the release's files, and the margin. The files kept aside are second
// names, not copies, and take nothing. Where the system cannot tell the free space, nothing is refused for it:
// a failed write still leaves the installation as it was.
QString UpdateWorker::checkRelease(const ReleaseInstall& release) const
{
    QStringList problems = release.problems();
    const qint64 need = release.bytes() + spaceMargin;
    const qint64 now = freeSpace();
    const qint64 left = freeAtStart < 0 ? now : freeAtStart - downloaded - release.bytes();
    const qint64 available = now < 0 ? left : qMin(left, now);
    if (available >= 0 && need > available) {
        qDebug() << "Not enough free space: the install needs" << need << "bytes," << available << "are free";
        problems << QStringLiteral("磁盘空间不足（需要 %1 MB，可用 %2 MB）")
                        .arg(megabytes(need, true), megabytes(available, false));
    }
    if (!problems.isEmpty())
        return refusal(problems);
    if (release.files() == 0)
        return QStringLiteral("解压文件失败！"); // nothing to install is no release
    return QString();
}

qint64 UpdateWorker::freeSpace() const
{
    const qint64 free = job.hooks.freeSpace ? job.hooks.freeSpace(job.appDir)
                                            : orv::files::freeSpace(QFile::encodeName(job.appDir).toStdString());
    return free < 0 ? -1 : free;
}

bool UpdateWorker::downloadArchive()
{
    QFile file(job.archivePath);
    // Only a file of its own: never written through a link someone left in its place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qDebug() << "Failed to open file for writing" << file.errorString();
        return false;
    }
    CurlRequest request;
    request.url = job.downloadUrl;
    request.timeoutMs = 0;
    // The archive comes from the address checked against the allowed hosts, never from one a reply names.
    request.followRedirects = false;
    request.httpsOnly = true;
    request.connectTimeoutMs = connectTimeoutMs;
    request.silenceMs = stallSeconds() * 1000;
    // An error page is no part of the release: the slider must not count its bytes.
    request.failOnHttpError = true;
    // The archive may take what the free space found at the start leaves beyond the margin: a longer one is
    // stopped when its length is announced, or when its bytes reach that.
    const qint64 room = freeAtStart < 0 ? std::numeric_limits<qint64>::max() : freeAtStart - spaceMargin;
    bool tooLarge = false;
    request.sink = [&](const char* data, size_t size) {
        tooLarge = downloaded + qint64(size) > room;
        downloaded += qint64(size);
        return !tooLarge && file.write(data, qint64(size)) == qint64(size);
    };
    request.progress = [&](qint64 total, qint64 now) {
        tooLarge = tooLarge || total > room;
        return !tooLarge && onDownloadProgress(total, now);
    };
    const CurlResult result = curlTransfer(request);
    const bool written = file.flush() && file.error() == QFileDevice::NoError;
    file.close();
    if (tooLarge)
        qDebug() << "Download stopped: the archive needs more than the" << room << "bytes the free space leaves";
    if (!result.ok())
        return false;
    if (result.status < 200 || result.status > 299) {
        qDebug() << "Download refused with HTTP status" << result.status;
        return false;
    }
    if (!written)
        qDebug() << "Failed to write the archive" << file.errorString();
    return written;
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

bool UpdateWorker::extractArchive()
{
    removeWorkingFolder(job.extractDir);
    if (!QDir().mkdir(job.extractDir)) {
        qDebug() << "Extraction failed: cannot make" << job.extractDir;
        return false;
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
        return false;
    }
    if (!waitForArchiver(archiver))
        return false;
    const QByteArray output = archiver.readAll().trimmed();
    if (!output.isEmpty())
        qDebug().noquote() << "archiver:" << QString::fromLocal8Bit(output);
    if (archiver.exitStatus() != QProcess::NormalExit || archiver.exitCode() != 0) {
        qDebug() << "Extraction failed with exit code" << archiver.exitCode();
        return false;
    }
    return true;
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
