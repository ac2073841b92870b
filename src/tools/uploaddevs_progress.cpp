// What the tasks report: each phone's progress and state, the end of a run, the upload bar.
#include "uploaddevs.h"

#include "devnum.h"
#include "pminiitem.h"
#include "ui_uploaddevs.h"
#include "uploadjob.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>

namespace {

constexpr int redrawEveryMs = 200;

// Per phone, for the life of the process: a phone's tile and the bar are redrawn at most every 200 ms.
QHash<QString, QElapsedTimer>& redrawTimers()
{
    // Shared by all dialogs and guarded by no lock, so it must be used from one thread.
    static QHash<QString, QElapsedTimer> timers;
    return timers;
}

} // namespace

void UploadDevs::onUploadProgress(QString dev, qlonglong bytesSent, qlonglong bytesTotal)
{
    QHash<QString, QElapsedTimer>& timers = redrawTimers();
    if (!timers.contains(dev))
        timers[dev].start();
    // Held to the end of the method, because the record points into the shared map and the average
    // below walks all of it.
    QMutexLocker lock(&job->recordsMutex);
    auto record = job->deviceProgress.find(dev);
    if (record == job->deviceProgress.end() || bytesTotal <= 0)
        return;
    // Stored even when the redraw is skipped, so the next redraw of any phone averages current
    // figures.
    record->percent = double(bytesSent) * 100 / double(bytesTotal);
    const double value = phoneValue(*record);
    QElapsedTimer& timer = timers[dev];
    // The timer starts with the phone's first report, so reports at 0, 150 and 250 ms draw once,
    // at 250.
    if (timer.elapsed() < redrawEveryMs)
        return;
    if (PMiniItem* tile = tilesById.value(dev))
        tile->setProgress(int(value));
    qDebug().noquote() << "Device:" << dev << "Total progress:" << value;
    timer.restart();
    double sum = 0;
    for (const UploadDeviceProgress& each : qAsConst(job->deviceProgress))
        sum += phoneValue(each);
    // The mean over all records: 100, 50 and 0 give 50. The record found above guarantees the size
    // is not zero.
    ui->progressBar->setValue(int(sum / job->deviceProgress.size()));
}

void UploadDevs::setTileError(QString dev, QString text)
{
    if (PMiniItem* tile = tilesById.value(dev))
        tile->setErrorText(text);
}

void UploadDevs::countTileStates()
{
    int counts[4] = {0, 0, 0, 0};
    // Slot 0 collects tiles in none of the three shown states; the bounds keep an unexpected state
    // inside the array.
    for (PMiniItem* tile : qAsConst(tiles))
        ++counts[qBound(0, tile->state(), 3)];
    const QList<std::pair<DevNum*, int>> shown{{ui->label_success, counts[2]},
                                               {ui->label_failed, counts[3]},
                                               {ui->label_transfering, counts[1]}};
    bool changed = false;
    for (const auto& [tile, number] : shown) {
        if (tile->num() != number) {
            tile->setNum(number);
            changed = true;
        }
    }
    // A tile whose state changed may no longer fit the chosen filter. Passing false leaves the
    // ticks alone.
    if (changed)
        devNumClicked(currentFilter, false);
}

void UploadDevs::onUploadStateChanged(QString dev, int state)
{
    if (PMiniItem* tile = tilesById.value(dev))
        tile->setState(state);
    countTileStates();
    const WorkState now = job->state();
    std::optional<WorkState> end;
    {
        QMutexLocker lock(&job->recordsMutex);
        // Fewer records than expected phones means the push phase is still incomplete: with 3 of 5
        // a working run goes on, while an interrupting one ends at once.
        if (job->deviceProgress.size() >= expectedRecords)
            end = endOfRun(job->deviceProgress, now);
        else if (now == Interrupting)
            end = Interrupted;
    }
    // Done after the lock is released, so nothing the state change sets off runs while the records
    // are held.
    if (end)
        setWorkState(*end);
}

void UploadDevs::onCloudUploadProgress(QString file, qlonglong bytesSent, qlonglong bytesTotal, qlonglong startMSecs)
{
    Q_UNUSED(file)
    ui->progressBar->show();
    ui->progressBar->setValue(cloudPercent(bytesSent, bytesTotal));
    ui->progressBar->setTextVisible(true);
    // Based on all bytes sent and the time since the start, so not a momentary rate.
    const QString speed = speedText(bytesSent, QDateTime::currentMSecsSinceEpoch() - startMSecs);
    ui->progressBar->setRightText(
        cloudProgressText(fileList.size(), job->currentFileIndex, bytesSent, bytesTotal, speed));
}
