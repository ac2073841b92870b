// The job: setting it up, the buttons' actions, the runs' phases, upload only and the dialog's end.
#include "uploaddevs.h"

#include "devicemanager.h"
#include "pminiitem.h"
#include "ui_uploaddevs.h"
#include "uploadjob.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGraphicsScene>

// Stopping first cancels the upload and lets a task report its unfinished files. The reset drops
// only the dialog's share of the job: tasks still running hold their own, so closing the dialog
// does not wait for them.
UploadDevs::~UploadDevs()
{
    job->stop(true);
    job.reset();
    delete ui;
}

bool UploadDevs::stopAllJobs(int waitMs)
{
    return UploadJob::stopAllJobs(waitMs);
}

void UploadDevs::setWaitMs(int ms)
{
    job->waitMs = ms;
}

void UploadDevs::closeEvent(QCloseEvent* event)
{
    setWorkState(Failed);
    QDialog::closeEvent(event);
}

// An empty id takes the selected operable phones, any other id exactly that phone. Nothing has
// been changed up to the last early return, so a refused call or an unknown id leaves the previous
// job, its files and its tiles as they were.
void UploadDevs::setType(UpType upType, QStringList files, QString id)
{
    if (!isIdleState(job->state()))
        return;
    Device::DeviceManager* registry = Device::DeviceManager::instance();
    QList<QSharedPointer<Device::DevicePhone>> phones;
    if (id.isEmpty()) {
        if (registry)
            phones = registry->getDeviceList(FilterSelectedOperable, QString()); // in tile order already
    } else {
        QSharedPointer<Device::DevicePhone> phone;
        if (!registry || !registry->getDeviceById(id, phone))
            return;
        phones << phone;
    }
    ui->progressBar->setValue(0);
    type = upType;
    fileList = files;
    jobDevices = phones;
    setFileList(files);
    setWorkState(Idle);
    ui->title->titleText = QStringLiteral("将向%1台设备传输%2个文件").arg(phones.size()).arg(files.size());
    ui->title->update();
    rebuildTiles();
    {
        // A continue after a first run that failed before its push phase pushes to every phone.
        QMutexLocker lock(&job->recordsMutex);
        job->pendingDeviceIds = deviceIds;
    }
    setCounters(phones.size(), 0, 0, 0);
}

void UploadDevs::rebuildTiles()
{
    // The containers are emptied before scene->clear() deletes the tiles they point to. The loop
    // below then fills tiles and deviceIds in step, so one index names the same phone in both.
    tilesById.clear();
    tiles.clear();
    deviceIds.clear();
    scene->clear();
    bubble = nullptr; // went with the scene
    TileFlow flow;
    for (const QSharedPointer<Device::DevicePhone>& phone : qAsConst(jobDevices)) {
        const QString id = phone->getDeviceId();
        auto* tile = new PMiniItem(id, tileOrderText(phone->getOrder()), QPointF());
        tile->setPos(flow.place(tile->boundingRect().size()));
        scene->addItem(tile);
        tilesById.insert(id, tile);
        tiles << tile;
        deviceIds << id;
    }
    scene->setSceneRect(0, 0, 940, tileSceneHeight(flow.y()));
}

bool UploadDevs::refuseClashingNames(const QStringList& files)
{
    const QStringList clashing = clashingFiles(files);
    if (clashing.isEmpty())
        return false;
    // Queued: the caller (the main window for upload only) goes on while the box is up.
    const QString text = QStringLiteral("以下文件上传后同名，请改名后分开传输：\n") + clashing.join(QLatin1Char('\n'));
    QMetaObject::invokeMethod(this, [this, text] { showMsg(text); }, Qt::QueuedConnection);
    return true;
}

void UploadDevs::on_pushButton_clicked()
{
    const WorkState state = job->state();
    if (state == Interrupting)
        return;
    if (state == Done) {
        accept();
        return;
    }
    if (state == Working) {
        // The flag stops an object-storage upload already under way, while the Interrupting state
        // stops the tasks at their next shouldStop, where one of them confirms the interruption.
        job->uploadCancelRequested = true;
        setWorkState(Interrupting);
        return;
    }
    if (refuseClashingNames(fileList))
        return;
    clearTileErrors();
    setWorkState(Working);
    startwork(false);
    // `state` is the value from before the click. A start from Interrupted keeps the counters
    // shown; any other start counts every phone as in transit.
    if (state != Interrupted)
        setCounters(deviceIds.size(), 0, 0, deviceIds.size());
}

void UploadDevs::on_btn_continue_clicked()
{
    if (refuseClashingNames(fileList))
        return;
    clearTileErrors();
    setWorkState(Working);
    startwork(true);
}

// The tasks get copies, so a pool thread does not read the dialog's fields while the GUI thread
// may change or destroy them.
UploadRun UploadDevs::runPlan(bool continuing, const QStringList& ids) const
{
    UploadRun plan;
    plan.number = job->currentRun();
    plan.continueWork = continuing;
    plan.autoInstall = autoInstall;
    plan.files = fileList;
    plan.deviceIds = ids;
    return plan;
}

void UploadDevs::startwork(bool continuing)
{
    continueWork = continuing;
    if (deviceIds.isEmpty()) {
        setWorkState(Done);
        return;
    }
    // A cancel asked for during an earlier run must not stop this one; that run's upload has ended by now.
    job->uploadCancelRequested = false;
    // This must come before runPlan, which copies the current run number. A plan made earlier
    // would carry the old number, and its task would end at once as outdated.
    job->beginRun(continuing);
    const std::shared_ptr<UploadJob> shared = job;
    // The upload phase needs no phones, so the id list stays empty here; startworkslot makes a
    // second plan with the ids for the push phase.
    job->pool.start([shared, plan = runPlan(continuing, {})] { UploadJob::uploadFilesTask(shared, plan); });
}

// The push phase: a new run serves every phone, a continued one only those still in
// pendingDeviceIds, from which reportTaskResult removes a phone once all its files are delivered.
// With none left the run is Done without a request.
void UploadDevs::startworkslot(bool continuing)
{
    QStringList ids;
    {
        QMutexLocker lock(&job->recordsMutex);
        if (!continuing)
            job->pendingDeviceIds = deviceIds;
        ids = job->pendingDeviceIds;
    }
    expectedRecords = ids.size();
    if (ids.isEmpty()) {
        setWorkState(Done);
        return;
    }
    ui->progressBar->setRightText(QStringLiteral("手机上传中"));
    ui->progressBar->setValue(0);
    const std::shared_ptr<UploadJob> shared = job;
    const UploadRun plan = runPlan(continuing, ids);
    // Each batch is a task of its own. With 120 phones batchCount gives 3, and the tasks serve 50,
    // 50 and 20 of them.
    for (int batch = 0; batch < batchCount(ids.size()); ++batch)
        job->pool.start([shared, plan, batch] { UploadJob::pushBatchTask(shared, plan, batch); });
}

// Upload only takes no run number and leaves the work state alone, so its task is governed by the
// cancel flag and not by shouldStop.
void UploadDevs::onlyUpload(QStringList files)
{
    if (refuseClashingNames(files))
        return;
    const std::shared_ptr<UploadJob> shared = job;
    job->pool.start([shared, files] { UploadJob::onlyUploadTask(shared, files); });
}
