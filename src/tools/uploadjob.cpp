/*
 * Creates the jobs, keeps a list of the live ones and decides when their tasks have to end. A job
 * is shared between its dialog and the tasks on its pool, and the last holder gives it to the GUI
 * thread for deletion. The dialog steers through setState, beginRun and stop; the tasks ask
 * shouldStop between their steps and sleep in pause, which a state change cuts short. stateMutex
 * guards the work state, while recordsMutex guards the records and the change of run number.
 */
#include "uploadjob.h"

#include "qiniuupload.h"
#include "uploaddevs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <mutex>
#include <vector>

namespace {

std::mutex liveJobsMutex;
std::vector<std::weak_ptr<UploadJob>> liveJobs; // under liveJobsMutex

void forget(const UploadJob* job)
{
    std::lock_guard<std::mutex> lock(liveJobsMutex);
    liveJobs.erase(std::remove_if(liveJobs.begin(), liveJobs.end(),
                                  [job](const std::weak_ptr<UploadJob>& weak) {
                                      // When the destructor calls this, the job has no holders
                                      // left, so its own entry no longer locks and goes through
                                      // the `!held` test, together with other expired entries.
                                      const std::shared_ptr<UploadJob> held = weak.lock();
                                      return !held || held.get() == job;
                                  }),
                   liveJobs.end());
}

// The last holder may be a task on the job's own pool, whose destructor would wait for that very thread.
void release(UploadJob* job)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        delete job;
        return;
    }
    QMetaObject::invokeMethod(app, [job] { delete job; }, Qt::QueuedConnection);
}

} // namespace

UploadJob::UploadJob(UploadDevs* dialog) : dialog(dialog)
{
    pool.setMaxThreadCount(50);
}

UploadJob::~UploadJob()
{
    forget(this);
}

std::shared_ptr<UploadJob> UploadJob::create(UploadDevs* dialog)
{
    std::shared_ptr<UploadJob> job(new UploadJob(dialog), release);
    std::lock_guard<std::mutex> lock(liveJobsMutex);
    liveJobs.push_back(job);
    return job;
}

bool UploadJob::stopAllJobs(int waitMs)
{
    std::vector<std::weak_ptr<UploadJob>> jobs;
    {
        std::lock_guard<std::mutex> lock(liveJobsMutex);
        // The list is copied so that the lock is free during the waits; a job destroyed meanwhile
        // needs it in forget.
        jobs = liveJobs;
    }
    // One deadline covers all jobs: with 3000 ms and a first job that takes 2000, the second gets
    // at most 1000.
    const QDeadlineTimer deadline(waitMs);
    bool allDone = true;
    for (const std::weak_ptr<UploadJob>& weak : jobs) {
        if (const std::shared_ptr<UploadJob> job = weak.lock()) {
            job->stop(false);
            // waitForDone stands left of the && so that it is still called after an earlier job
            // ran out of time.
            allDone = job->pool.waitForDone(int(qMax<qint64>(0, deadline.remainingTime()))) && allDone;
        }
    }
    return allDone;
}

void UploadJob::stop(bool reportInterrupted)
{
    // Set before the cancel flag, so a task that sees the cancel already reads the right choice
    // between reporting and silence.
    reportsInterruption = reportInterrupted;
    uploadCancelRequested = true;
    {
        QMutexLocker lock(&stateMutex);
        if (!isIdleState(workState))
            workState = Failed;
        stateChanged.wakeAll();
    }
    pool.clear();
}

void UploadJob::tellUser(const QString& text)
{
    QMetaObject::invokeMethod(this, [this, text] {
        if (dialog)
            dialog->showMsg(text);
        else if (reportsInterruption)
            UploadDevs::showMessageBox(nullptr, text);
    }, Qt::QueuedConnection);
}

WorkState UploadJob::state()
{
    QMutexLocker lock(&stateMutex);
    return workState;
}

void UploadJob::setState(WorkState state)
{
    QMutexLocker lock(&stateMutex);
    workState = state;
    stateChanged.wakeAll();
}

bool UploadJob::shouldStop(int number)
{
    const WorkState now = state();
    // The run number is tested before Interrupting, so a task left from an old run cannot confirm
    // the interruption of a newer one.
    if (number != run)
        return true;
    if (now == Working)
        return false;
    if (now == Interrupting)
        toDialog(number, [](UploadDevs* d) { emit d->workStateChanged(Interrupted); });
    return true;
}

void UploadJob::pause(int number)
{
    QMutexLocker lock(&stateMutex);
    // The state is tested under the mutex that the wait releases, so a change made just before the
    // wait is seen here and not slept through.
    if (workState == Working && number == run)
        stateChanged.wait(&stateMutex, QDeadlineTimer(waitMs.load()));
}

int UploadJob::beginRun(bool continueWork)
{
    QMutexLocker lock(&recordsMutex);
    deviceProgress.clear();
    // A continued run keeps this list, and uploadFilesTask skips the files in it.
    if (!continueWork)
        uploadedFiles.clear();
    return ++run;
}
