#include "updateworker.h"

#include "curltransfer.h"
#include "processcontrol.h"
#include "rawfiles.h"
#include "releaseinstall.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSemaphore>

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

// Tests interrupt an update half-way through a phase: ORVANTA_UPDATE_PAUSE names the phase ("write",
// "rename") where the worker stops for good once half its files are done.
void pauseForTest(ReleaseInstall::Phase phase, int done, int total)
{
    static const QByteArray pauseIn = qgetenv("ORVANTA_UPDATE_PAUSE");
    const char* name = phase == ReleaseInstall::Phase::Write ? "write" : "rename";
    if (pauseIn == name && done == (total + 1) / 2) {
        qDebug() << "Paused in the" << name << "phase";
        QSemaphore().acquire();
    }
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
    ReleaseInstall::removeLeftovers(job.appDir);
    ReleaseInstall release(job.extractDir, job.appDir, job.mainExeName);
    totalFiles = release.files();
    QString failure = refusal(release.problems());
    if (failure.isEmpty() && totalFiles == 0)
        failure = QStringLiteral("解压文件失败！"); // nothing to install is no release
    if (failure.isEmpty()) {
        if (!awaitClientExit())
            return; // cancelled: nothing installed has been touched yet
        failure = copyDir(release);
    }
    removeWorkingFolder(job.extractDir);
    QFile::remove(job.archivePath);
    if (!failure.isEmpty()) {
        fail(failure);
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

// Nothing installed changes unless every new file was written; then all are renamed into place in one pass.
QString UpdateWorker::copyDir(ReleaseInstall& release)
{
    copiedFiles = 0;
    const ReleaseInstall::Progress progress = [this](ReleaseInstall::Phase phase, int done) {
        if (phase == ReleaseInstall::Phase::Write)
            countCopied();
        pauseForTest(phase, done, totalFiles);
    };
    const int unwritten = release.writeNewFiles(progress);
    if (unwritten > 0)
        return QStringLiteral("有 %1 个文件未能写入，更新未安装，原有文件均未改动。").arg(unwritten);
    const int unreplaced = release.renameIntoPlace(progress);
    if (unreplaced > 0) {
        qDebug() << "Files not replaced:" << unreplaced;
        return QStringLiteral("有 %1 个文件未能更新，原有文件已保留。请关闭正在使用这些文件的程序后重新安装。")
            .arg(unreplaced);
    }
    return QString();
}

void UpdateWorker::countCopied()
{
    QMutexLocker lock(&copyMutex);
    ++copiedFiles;
    const int percent = int(double(copiedFiles) / totalFiles * 100); // a release without files never gets here
    post("onCopyProgress", 80 + 10 * (percent / 100));
}
