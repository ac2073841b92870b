// The tasks of a job, on its pool: the upload phase, upload only and the push batches.
#include "uploadjob.h"

#include "httpapiclient.h"
#include "qiniuupload.h"
#include "uploadcalls.h"
#include "uploaddevs.h"

#include <QDebug>
#include <QFileInfo>

namespace {

const QString md5Pending = QStringLiteral("文件MD5还在获取中");
// Counts answers, not seconds: the 60th pending answer gives up, after 59 pauses.
constexpr int md5PendingLimit = 60;

// Stopped: at a stop check of a transfer run; Aborted: the upload itself was stopped.
enum class CloudResult { Uploaded, Refused, Failed, Stopped, Aborted };

void showMessage(UploadJob& job, int run, const QString& text)
{
    job.toDialog(run, [text](UploadDevs* d) { d->showMsg(text, -1); });
}

// Token, size check and the object-storage upload of one file. `run` < 0: upload only, where a failure
// skips the file, nothing stops between the steps and the progress is told whatever the cancel flag holds.
CloudResult putInCloud(const std::shared_ptr<UploadJob>& job, int run, int index, const QString& path)
{
    const bool transfer = run >= 0;
    const QString name = uploadName(path);
    QByteArray md5;
    fileMd5(path, md5); // without it the service cannot offer an instant upload; the upload goes on
    bool instant = false;
    QString token;
    double limitMiB = 0;
    QString message;
    if (!requestUploadToken(HttpApiClient::instance(), name, md5, instant, token, limitMiB, message)) {
        qDebug().noquote() << "api_GetUploadToken error:" << index << name << message;
        showMessage(*job, run, QStringLiteral("请求上传失败：") + message);
        return CloudResult::Refused;
    }
    // The token request may have taken a while, so the stop is checked again before any bytes are
    // sent.
    if (transfer && job->shouldStop(run))
        return CloudResult::Stopped;
    const qint64 size = QFileInfo(path).size();
    // The limit is in MiB and a file of exactly that size passes: a limit of 1.5 allows 1572864
    // bytes, and one byte more is refused.
    if (size > qint64(limitMiB * 1048576.0)) {
        showMessage(*job, run, QStringLiteral("云盘流量额度不足，请选择%1M内的文件上传，\r\n大文件在云手机浏览器下载")
                                   .arg(QString::number(limitMiB)));
        return CloudResult::Refused;
    }
    if (instant) {
        // Nothing has to be sent for an instant upload, so the whole size is reported as already
        // sent.
        job->toDialog(run, [path, size](UploadDevs* d) { d->onCloudUploadProgress(path, size, size, 1); });
        return CloudResult::Uploaded;
    }
    // The callback holds the job by shared pointer and reaches the dialog through toDialog, so it
    // stays valid when the dialog goes during the upload.
    const auto progress = [job, run, transfer, path](qint64 sent, qint64 total, qint64 startMSecs) {
        qDebug() << "upload sent bytes:" << sent;
        if (transfer && job->uploadCancelRequested)
            return;
        job->toDialog(run, [=](UploadDevs* d) { d->onCloudUploadProgress(path, sent, total, startMSecs); });
    };
    // The temporary byte arrays behind the constData() pointers live until this whole expression
    // ends, which covers the call but nothing after it.
    if (qiniuUploadFile(token.toUtf8().constData(), name.toUtf8().constData(),
                        toShortPath(path).toUtf8().constData(), progress, job->uploadCancelRequested))
        return CloudResult::Uploaded;
    // The upload reports only success or failure, so the cancel flag tells a stop from a real
    // error. A stopped transfer shows no message here, and a failed file of upload only is just
    // logged, since onlyUploadTask names it in its final report.
    const bool stopped = job->uploadCancelRequested;
    if (!transfer || !stopped) {
        qDebug().noquote() << "uploadFile error:" << index << name;
        if (transfer)
            showMessage(*job, run, QStringLiteral("上传文件失败：") + name);
    }
    return stopped ? CloudResult::Aborted : CloudResult::Failed;
}

void reportState(UploadJob& job, int run, const QString& id, int state)
{
    job.toDialog(run, [id, state](UploadDevs* d) { d->onUploadStateChanged(id, state); });
}

void reportProgress(UploadJob& job, int run, const QString& id, int percent)
{
    job.toDialog(run, [id, percent](UploadDevs* d) { d->onUploadProgress(id, percent, 100); });
}

// The tile takes the text first, so the failed phone's bubble already has it.
void reportFailure(UploadJob& job, int run, const QString& id, const QString& text)
{
    job.toDialog(run, [id, text](UploadDevs* d) { d->setTileError(id, text); });
    reportState(job, run, id, 3);
}

// The upload names of the files from `first` on that are not among `uploaded`.
QStringList notUploaded(const QStringList& files, int first, const QStringList& uploaded = {})
{
    QStringList names;
    for (int i = first; i < files.size(); ++i) {
        if (!uploaded.contains(files[i]))
            names << uploadName(files[i]);
    }
    return names;
}

} // namespace

// A stop ends it between files or during an upload; the files from there on are reported as interrupted
// unless the process is ending.
void UploadJob::onlyUploadTask(std::shared_ptr<UploadJob> job, QStringList fileList)
{
    QStringList failed;
    int next = 0;
    for (; next < fileList.size() && !job->uploadCancelRequested; ++next) {
        job->currentFileIndex = next;
        const CloudResult result = putInCloud(job, -1, next, fileList[next]);
        // Leaving by break skips the increment, so `next` still points at the aborted file and it
        // counts as interrupted. With files A, B and C and a stop during B, `next` is 1 and the
        // report names B and C.
        if (result == CloudResult::Aborted)
            break;
        if (result != CloudResult::Uploaded)
            failed << uploadName(fileList[next]);
    }
    const QStringList interrupted = notUploaded(fileList, next);
    // An empty list ends without a message. When files were left over and the job was stopped
    // silently, even the failures collected so far are not shown.
    if (fileList.isEmpty() || (!interrupted.isEmpty() && !job->reportsInterruption))
        return;
    job->tellUser(onlyUploadReport(failed, interrupted));
}

void UploadJob::uploadFilesTask(std::shared_ptr<UploadJob> job, UploadRun plan)
{
    for (int i = 0; i < plan.files.size(); ++i) {
        const QString& path = plan.files[i];
        job->currentFileIndex = i;
        {
            QMutexLocker lock(&job->recordsMutex);
            // Files uploaded by an earlier run remain recorded when the work is continued, so only
            // the rest are sent.
            if (job->uploadedFiles.contains(path))
                continue;
        }
        const CloudResult result = job->shouldStop(plan.number) ? CloudResult::Stopped
                                                                : putInCloud(job, plan.number, i, path);
        // Held to the end of the round, so the check of the run number and the change of
        // uploadedFiles are one step that beginRun cannot split. It is taken only after shouldStop
        // and the upload, because the state lock must not be taken under it.
        QMutexLocker lock(&job->recordsMutex);
        if ((result == CloudResult::Stopped || result == CloudResult::Aborted) && job->reportsInterruption)
            job->tellUser(interruptedFilesText(notUploaded(plan.files, i, job->uploadedFiles)));
        // Stopped needs no state change here: shouldStop has already confirmed an interruption,
        // and in the other cases the state was set elsewhere or a newer run has taken over.
        if (result == CloudResult::Stopped || !job->runIsCurrent(plan.number))
            return;
        if (result != CloudResult::Uploaded) {
            // An upload the interrupt button stopped ends the run in Failed as well, without a message.
            job->uploadedFiles.removeAll(path);
            lock.unlock();
            job->toDialog(plan.number, [](UploadDevs* d) { emit d->workStateChanged(Failed); });
            return;
        }
        // Recorded file by file, so a run that fails at the third file keeps the first two for a
        // continue.
        job->uploadedFiles << path;
    }
    const bool continueWork = plan.continueWork;
    // The push phase is started on the GUI thread, and toDialog drops the call if a newer run has
    // begun by then.
    job->toDialog(plan.number, [continueWork](UploadDevs* d) { emit d->startworksignal(continueWork); });
}

void UploadJob::pushBatchTask(std::shared_ptr<UploadJob> job, UploadRun plan, int batchIndex)
{
    const QStringList batch = batchIds(plan.deviceIds, batchIndex);
    {
        QMutexLocker lock(&job->recordsMutex);
        if (!job->runIsCurrent(plan.number))
            return; // queued behind the previous run's batches
        // The whole batch gets its records before the first request, because reportTaskResult
        // ignores phones without one and failFile indexes into them.
        for (const QString& id : batch)
            job->deviceProgress.insert(id, freshProgress(id, plan.files.size()));
    }
    for (const QString& id : batch)
        reportState(*job, plan.number, id, 1);
    for (int file = 0; file < plan.files.size(); ++file) {
        if (job->shouldStop(plan.number))
            return;
        {
            QMutexLocker lock(&job->recordsMutex);
            if (!job->runIsCurrent(plan.number))
                return;
            for (const QString& id : batch) {
                UploadDeviceProgress& record = job->deviceProgress[id];
                // The progress of a file counts only while currentFile points at it, so each phone
                // is moved on to this file, from 0 percent, before the push.
                if (record.fileDone.at(file) == 0) {
                    record.currentFile = file;
                    record.percent = 0;
                }
            }
        }
        QStringList taskIds;
        QString message;
        const PushResult pushed = job->pushFile(plan, batch, file, taskIds, message);
        // Both a stop during the push and one during the polling end the batch here without
        // failing the phones, so their files stay in transit in the records.
        if (pushed == PushResult::Stopped || (pushed == PushResult::Pushed && !job->pollFile(plan, file, taskIds)))
            return;
        // Refused, given up after the MD5 waits, or phones the service made no task for: each phone still in
        // transit fails the file with the service's last text.
        if (pushed == PushResult::Pushed || message.isEmpty())
            message = QStringLiteral("未能创建传输任务");
        job->failFile(plan, batch, file, message);
    }
}

// Sends one request for the whole batch and fills `taskIds` for pollFile. After a refusal
// `message` keeps the last answer, which pushBatchTask gives to the phones as their error.
UploadJob::PushResult UploadJob::pushFile(const UploadRun& plan, const QStringList& batch, int file,
                                          QStringList& taskIds, QString& message)
{
    const QString name = uploadName(plan.files[file]);
    for (int pending = 0;;) {
        if (shouldStop(plan.number))
            return PushResult::Stopped;
        taskIds.clear();
        message.clear();
        if (requestUploadToMobile(HttpApiClient::instance(), name, batch, plan.autoInstall, taskIds, message))
            return PushResult::Pushed;
        qDebug().noquote() << "请求上传到手机失败" << message;
        // Only this answer is worth another try, and it is recognised by its text; any other
        // refusal ends the push of this file at once.
        if (!message.contains(md5Pending))
            return PushResult::Refused;
        ++pending;
        if (pending >= md5PendingLimit)
            return PushResult::Refused;
        qDebug().noquote() << "等待1秒后重试..." << QStringLiteral("%1/%2").arg(pending).arg(md5PendingLimit);
        pause(plan.number);
    }
}

// `pendingTasks` is a copy that shrinks as tasks finish, and an empty list returns true at once.
// The number of rounds has no limit: a task that never reports 7 or 8 is polled until a stop check
// ends the loop.
bool UploadJob::pollFile(const UploadRun& plan, int file, QStringList pendingTasks)
{
    while (!pendingTasks.isEmpty()) {
        if (shouldStop(plan.number))
            return false;
        // The pause comes before the query, so a lost round is followed by a wait as well and not
        // by an immediate retry. It ends early on a state change, which the next shouldStop then
        // sees.
        pause(plan.number);
        QList<UploadTaskInfo> results;
        QString message;
        if (!queryUploadTasks(HttpApiClient::instance(), pendingTasks, results, message))
            continue; // one round lost
        for (const UploadTaskInfo& result : qAsConst(results)) {
            if (reportTaskResult(plan, file, result))
                pendingTasks.removeAll(result.taskId);
        }
    }
    return true;
}

bool UploadJob::reportTaskResult(const UploadRun& plan, int file, const UploadTaskInfo& result)
{
    // Any other status leaves the task pending, and it is asked for again in the next round.
    if (result.taskStatus != 6 && result.taskStatus != 7 && result.taskStatus != 8)
        return false;
    const QString& id = result.padCode;
    bool everyFileDone = false;
    {
        QMutexLocker lock(&recordsMutex);
        auto record = deviceProgress.find(id);
        // False keeps the task pending; if the run is outdated, pollFile ends at its next
        // shouldStop.
        if (!runIsCurrent(plan.number) || record == deviceProgress.end())
            return false;
        if (result.taskStatus == 7) {
            record->fileDone[file] = 1;
            record->fileStates[file] = 2;
            // Files not yet pushed and failed files both hold 0. With three files of which the
            // second failed, fileDone ends as 1, 0, 1: the phone keeps state 3 and stays in
            // pendingDeviceIds, so a continue serves it again.
            everyFileDone = !record->fileDone.contains(char(0));
            if (everyFileDone) {
                record->state = 2;
                pendingDeviceIds.removeAll(id);
            }
        } else if (result.taskStatus == 8) {
            record->fileDone[file] = 0;
            record->fileStates[file] = 3;
            record->state = 3;
        }
    }
    // The dialog is told after the records are updated and the lock is released. Status 6 is shown
    // as 50 percent and does not finish the task; only 7 and 8 do.
    switch (result.taskStatus) {
    case 6:
        reportProgress(*this, plan.number, id, 50);
        return false;
    case 7:
        reportProgress(*this, plan.number, id, 100);
        if (everyFileDone)
            reportState(*this, plan.number, id, 2);
        return true;
    default:
        qDebug().noquote() << "请求上传到手机失败" << result.taskResult;
        reportFailure(*this, plan.number, id, result.taskResult);
        return true;
    }
}

void UploadJob::failFile(const UploadRun& plan, const QStringList& batch, int file, const QString& text)
{
    QStringList failed;
    {
        QMutexLocker lock(&recordsMutex);
        // beginRun clears the records, so without this check operator[] below would create an
        // empty record, and indexing its fileStates would run past the end.
        if (!runIsCurrent(plan.number))
            return;
        for (const QString& id : batch) {
            UploadDeviceProgress& record = deviceProgress[id];
            // Phones that already have a result for this file keep it. If one phone has state 2,
            // another 3 and a third still 1, only the third fails here.
            if (record.fileStates[file] != 1)
                continue;
            record.fileDone[file] = 0;
            record.fileStates[file] = 3;
            record.state = 3;
            failed << id;
        }
    }
    for (const QString& id : qAsConst(failed))
        reportFailure(*this, plan.number, id, text);
}
