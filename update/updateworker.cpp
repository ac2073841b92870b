#include "updateworker.h"

#include "curltransfer.h"
#include "mainprogram.h"
#include "processcontrol.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>

#include <filesystem>

namespace {

// Hidden entries too: a release's ".something" files are part of it like any other.
constexpr QDir::Filters listFilter = QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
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

std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

void setArchiverArguments(QProcess& archiver, const QString& extractDir, const QString& archivePath)
{
#ifdef Q_OS_WIN
    archiver.setNativeArguments(QStringLiteral("x -y \"-op%1\" \"%2\"").arg(extractDir, archivePath));
#else
    archiver.setArguments({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-op") + extractDir, archivePath});
#endif
}

// Removes a working folder of the updater; a link standing in its place goes, never what it points to.
void removeWorkingFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        QFile::remove(folder);
    else
        QDir(folder).removeRecursively();
}

bool copyContents(QFile& from, QFile& to)
{
    constexpr qint64 chunk = 1 << 20;
    while (!from.atEnd()) {
        const QByteArray block = from.read(chunk);
        if (block.isEmpty() || to.write(block) != block.size())
            return false;
    }
    return to.flush();
}

} // namespace

UpdateWorker::UpdateWorker(QObject* window, UpdateJob job, std::shared_ptr<ProcessHandle> client)
    : window(window)
    , job(std::move(job))
    , client(std::move(client))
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
    if (!downloadArchive()) {
        fail(QStringLiteral("下载文件失败！"));
        return;
    }
    if (!extractArchive()) {
        fail(QStringLiteral("解压文件失败！"));
        return;
    }
    if (!awaitClientExit())
        return; // cancelled: nothing installed has been touched yet
    copiedFiles = 0;
    copyDir(job.extractDir, job.appDir, true, true);
    removeWorkingFolder(job.extractDir);
    QFile::remove(job.archivePath);
    if (failedFiles > 0) {
        qDebug() << "Files not replaced:" << failedFiles;
        fail(QStringLiteral("有 %1 个文件未能更新，原有文件已保留。请关闭正在使用这些文件的程序后重新安装。")
                 .arg(failedFiles));
        return;
    }
    QMetaObject::invokeMethod(window, "onWorkerFinished", Qt::QueuedConnection);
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
    request.followRedirects = true;
    request.httpsOnly = true;
    request.connectTimeoutMs = connectTimeoutMs;
    request.lowSpeedSeconds = stallSeconds();
    // An error page is no part of the release: the slider must not count its bytes.
    request.failOnHttpError = true;
    request.sink = [&file](const char* data, size_t size) { return file.write(data, qint64(size)) == qint64(size); };
    request.progress = [this](qint64 total, qint64 now) { return onDownloadProgress(total, now); };
    const CurlResult result = curlTransfer(request);
    const bool written = file.flush() && file.error() == QFileDevice::NoError;
    file.close();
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
    totalFiles = countFiles(job.extractDir);
    if (totalFiles == 0) {
        qDebug() << "Extraction failed: the archive holds no files";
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

int UpdateWorker::countFiles(const QString& dir)
{
    int count = 0;
    for (const QFileInfo& entry : QDir(dir).entryInfoList(listFilter))
        count += entry.isDir() && !entry.isSymLink() ? countFiles(entry.filePath()) : 1;
    return count;
}

void UpdateWorker::copyDir(const QString& source, const QString& destination, bool overwrite, bool topLevel)
{
    if (!prepareFolder(destination)) {
        countCopied(countFiles(source), true);
        return;
    }
    for (const QFileInfo& entry : QDir(source).entryInfoList(listFilter)) {
        const bool file = entry.isFile() && !entry.isSymLink();
        const QString name = topLevel && file ? installedName(entry.fileName(), job.mainExeName) : entry.fileName();
        const QString target = QDir::toNativeSeparators(destination + QLatin1Char('/') + name);
        if (file) {
            countCopied(1, !copyFile(entry, target, overwrite));
        } else if (entry.isDir() && !entry.isSymLink()) {
            copyDir(entry.filePath(), target, overwrite, false);
        } else {
            qDebug() << "Not copied, neither a file nor a folder:" << entry.fileName();
            countCopied(1, true);
        }
    }
}

// Copies go only into real folders of the installation: a link in the way is never followed.
bool UpdateWorker::prepareFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        qDebug() << "Not copied, the folder's place is taken:" << folder;
        return false;
    }
    if (!info.exists() && !QDir().mkdir(folder)) {
        qDebug() << "Not copied, the folder cannot be made:" << folder;
        return false;
    }
    return true;
}

// The new file is written beside its target and renamed over it, so a failure keeps the old file whole.
bool UpdateWorker::copyFile(const QFileInfo& entry, const QString& target, bool overwrite)
{
    const QFileInfo existing(target);
    if (!overwrite && (existing.exists() || existing.isSymLink()))
        return true;
    QFile from(entry.filePath());
    QTemporaryFile to(existing.absolutePath() + QStringLiteral("/.") + existing.fileName() + QStringLiteral(".XXXXXX"));
    if (!from.open(QIODevice::ReadOnly) || !to.open() || !copyContents(from, to)
        || !to.setPermissions(from.permissions())) {
        qDebug() << "Failed to copy" << entry.fileName() << from.errorString() << to.errorString();
        return false;
    }
    to.close();
    std::error_code error;
    std::filesystem::rename(fsPath(to.fileName()), fsPath(target), error);
    if (error) {
        qDebug() << "Failed to replace" << target << QString::fromStdString(error.message());
        return false;
    }
    to.setAutoRemove(false);
    return true;
}

void UpdateWorker::countCopied(int files, bool failed)
{
    if (files <= 0)
        return;
    QMutexLocker lock(&copyMutex);
    copiedFiles += files;
    if (failed)
        failedFiles += files;
    const int percent = int(double(copiedFiles) / totalFiles * 100); // an unpack without files never gets here
    post("onCopyProgress", 80 + 10 * (percent / 100));
}
