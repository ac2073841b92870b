#pragma once
// What a file-transfer job's tasks share with its dialog: the work state, the records, the pool and the run
// number. The tasks hold it by shared pointer, so the dialog may go while they still wait for the service;
// the last release hands it to the GUI thread (a pool is never destroyed on one of its own threads).
// Tasks reach the dialog only by queued calls that find it through a guarded pointer.

#include "uploadcalls.h"
#include "uploadrules.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class UploadDevs;

class UploadJob : public QObject {
    Q_OBJECT
public:
    // GUI thread. The job is registered until it goes, so the process end can wait for its tasks.
    static std::shared_ptr<UploadJob> create(UploadDevs* dialog);
    // GUI thread, the process end: stops every job still alive and waits, at most `waitMs` in all, until
    // their tasks have ended.
    static bool stopAllJobs(int waitMs);
    ~UploadJob() override;

    // Tells the tasks to end without waiting for them: cancel, Failed unless idle, queued tasks dropped.
    // `reportInterrupted`: the files an upload leaves unfinished are reported to the user as interrupted (the
    // dialog goes); otherwise the tasks end silently (the process ends).
    void stop(bool reportInterrupted);

    WorkState state();
    void setState(WorkState state);
    // A task's stop check: true when the task must end, because the state is not Working or a newer run
    // began. An old run's task ends silently; one that finds Interrupting confirms it first.
    bool shouldStop(int run);
    // The tasks' one-second waits (retries, polling); they end early when the state changes.
    void pause(int run);
    int currentRun() const { return run; }
    // GUI thread: a new run number; the records are reset under the records lock.
    int beginRun(bool continueWork);

    // Runs `call` on the GUI thread with the dialog, unless the dialog has gone or (run >= 0) a newer run
    // has begun by then.
    template <typename Call>
    void toDialog(int run, Call call)
    {
        QMetaObject::invokeMethod(this, [this, run, call] {
            if (dialog && (run < 0 || run == this->run))
                call(dialog.data());
        }, Qt::QueuedConnection);
    }
    // Any thread: shows `text` in the dialog's box or, once the dialog has gone (replaced or closed), in a box
    // of its own; nothing when the dialog has gone and the job was stopped silently.
    void tellUser(const QString& text);

    // The tasks; each runs on `pool` holding the job.
    static void onlyUploadTask(std::shared_ptr<UploadJob> job, QStringList fileList);
    static void uploadFilesTask(std::shared_ptr<UploadJob> job, UploadRun plan);
    static void pushBatchTask(std::shared_ptr<UploadJob> job, UploadRun plan, int batchIndex);

    QThreadPool pool;
    QMutex recordsMutex; // guards the three records below; never held together with the state lock
    QStringList uploadedFiles;
    QMap<QString, UploadDeviceProgress> deviceProgress;
    QStringList pendingDeviceIds;
    std::atomic<int> currentFileIndex{0};
    std::atomic<int> waitMs{1000};
    // Stops this job's object-storage upload and ends upload only between files. Set by the interrupt
    // button and stop(); cleared when a transfer run starts.
    std::atomic<bool> uploadCancelRequested{false};
    std::atomic<bool> reportsInterruption{false}; // as stop() was last told

private:
    explicit UploadJob(UploadDevs* dialog);

    enum class PushResult { Pushed, Refused, Stopped };

    // Under recordsMutex: whether `number` is still the current run (a new run changes it under that lock).
    bool runIsCurrent(int number) const { return number == run; }
    // Retries while the service is still hashing the file, up to 60 answers.
    PushResult pushFile(const UploadRun& plan, const QStringList& batch, int file, QStringList& taskIds,
                        QString& message);
    // Polls until every task reported 7 or 8; false at a stop check.
    bool pollFile(const UploadRun& plan, int file, QStringList pendingTasks);
    // Applies one task's state to its phone; true when the task has finished.
    bool reportTaskResult(const UploadRun& plan, int file, const UploadTaskInfo& result);
    // Every phone of the batch still in transit with `file` fails it with `text`.
    void failFile(const UploadRun& plan, const QStringList& batch, int file, const QString& text);

    QMutex stateMutex;
    QWaitCondition stateChanged; // with stateMutex
    WorkState workState = Idle;
    std::atomic<int> run{0};
    QPointer<UploadDevs> dialog; // read on the GUI thread only
};
