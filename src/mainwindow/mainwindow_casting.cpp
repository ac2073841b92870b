// Commands on the device list and the wall as a whole: casting every listed phone in batches, cancelling the
// casting of the selected phones, selecting all or none, the search and its filters, the tile-size popup and
// keeping the control windows on top.
#include "mainwindow.h"

#include "appoptions.h"
#include "controlwindowdialog.h"
#include "devicefilters.h"
#include "devicemanager.h"
#include "plistitem.h"
#include "savenotices.h"
#include "pwindowsizefix.h"
#include "scanthread.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QScrollBar>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

constexpr int castPauseEvery = 29;
constexpr int castPauseMs = 3000;

// The status filter of each entry of "comboBox_3".
constexpr int statusFilterCodes[] = {DeviceFilters::allStates, DeviceFilters::onlineOnly, DeviceMaintenance,
                                     DeviceExpiring, DeviceFault, DeviceFilters::offlineOnly};

int statusFilterCode(int index)
{
    return index >= 0 && index < int(std::size(statusFilterCodes)) ? statusFilterCodes[index]
                                                                   : DeviceFilters::allStates;
}

bool pausesAfter(int position, bool on)
{
    return on && position > 0 && position % castPauseEvery == 0;
}

void holdScanning(bool hold)
{
    ScanThread::instance()->setIsAllStarting(hold);
    if (Device::DeviceManager* registry = Device::DeviceManager::instance())
        registry->setIsAllStarting(hold);
}

} // namespace

void MainWindow::setCastTiming(std::function<void(int)> pause, int holdMs)
{
    castPause = std::move(pause);
    castHoldMs = holdMs;
}

QVector<MainWindow::ListedRow> MainWindow::visibleRows() const
{
    QVector<ListedRow> rows;
    Device::DeviceManager* registry = Device::DeviceManager::instance();
    if (!registry)
        return rows;
    const QList<QSharedPointer<Device::DevicePhone>> devices = registry->getDeviceList(FilterAll);
    for (int position = 0; position < devices.size(); ++position) {
        const QSharedPointer<PListItem> row = devices.at(position)->getListItem();
        if (row && row->isVisible())
            rows.append({position, row.data()});
    }
    return rows;
}

int MainWindow::startCastRun()
{
    QMutexLocker lock(&castGenerationMutex);
    return ++castGeneration;
}

bool MainWindow::isLatestCastRun(int generation)
{
    QMutexLocker lock(&castGenerationMutex);
    return generation == castGeneration;
}

// The rows are taken here, on the GUI thread, at the click; the pool thread only paces them.
void MainWindow::castBatchTask()
{
    const bool on = form->checkBox->isChecked();
    const QVector<ListedRow> rows = visibleRows();
    const int generation = startCastRun();
    lastCastBatch = generation;
    holdScanning(true);
    const QPointer<MainWindow> self(this);
    const std::function<void(int)> pause = castPause;
    ++castRuns;
    QThreadPool::globalInstance()->start([this, self, rows, on, generation, pause] {
        for (const ListedRow& row : rows) {
            QMetaObject::invokeMethod(
                qApp,
                [self, row, on, generation] {
                    // A newer run owns the rows: what this one posted before it stopped is dropped.
                    if (self && row.item && self->isLatestCastRun(generation))
                        row.item->pSetChecked(on);
                },
                Qt::QueuedConnection);
            if (pausesAfter(row.position, on)) {
                if (pause)
                    pause(row.position);
                else
                    QThread::msleep(castPauseMs);
            }
            if (!isLatestCastRun(generation))
                break;
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, generation] {
                if (self)
                    self->releaseScanningLater(generation);
            },
            Qt::QueuedConnection);
        --castRuns;
    });
}

void MainWindow::releaseScanningLater(int generation)
{
    QTimer::singleShot(castHoldMs, this, [this, generation] {
        // An older batch's timer would end the hold of a batch still running.
        if (generation == lastCastBatch)
            holdScanning(false);
    });
}

void MainWindow::cancelCastTask()
{
    startCastRun();
    for (const ListedRow& row : visibleRows())
        if (row.item->isPSelected())
            row.item->pSetChecked(false);
}

void MainWindow::endCasting()
{
    startCastRun();
}

void MainWindow::selectAllVisible()
{
    const bool selected = form->checkBox_all->isChecked();
    const bool castOnly = AppOptions::instance().cBox_AllType.get() == 1;
    for (const ListedRow& row : visibleRows())
        if (!castOnly || row.item->isChecked())
            row.item->pSetSelected(selected);
}

void MainWindow::NotSelectAll()
{
    for (const ListedRow& row : visibleRows())
        row.item->pSetSelected(false);
}

void MainWindow::applySearchFilters()
{
    PListView* list = form->graphicsView_list;
    PhonePanel* wall = form->graphicsView_table;
    const QString text = form->lineEdit->text();
    wall->setSearchText(text);
    list->setSearchText(text);
    filterVipType = form->comboBox_FilterVip->currentIndex();
    list->setFilterVipType(filterVipType);
    wall->setFilterVipType(filterVipType);
    const int status = statusFilterCode(form->comboBox_3->currentIndex());
    list->setStatus(status);
    wall->setStatus(status);
}

void MainWindow::fixSize()
{
    auto* popup = new PWindowSizeFix(this, 0);
    popup->setValue(AppOptions::instance().hs_min_cloud.get());
    connect(popup, &PWindowSizeFix::sizeChanged, this, [this](int value) {
        SaveNotices::tell(this, AppOptions::instance().hs_min_cloud.set(value));
        QScrollBar* bar = form->graphicsView_table->verticalScrollBar();
        if (bar->isVisible())
            bar->setValue(0);
    });
    connect(popup, &QDialog::finished, popup, &QObject::deleteLater);
    popup->placeBelow(form->pushButton_size);
    popup->show();
    popup->raise();
    popup->activateWindow();
}

void MainWindow::applyControlTop(bool onTop)
{
    const Qt::WindowFlags flags = controlWindowFlags(onTop);
    for (const QPointer<ControlWindowDialog>& window : qAsConst(secondaryWindows_))
        if (window)
            reflagSecondaryWindow(window, flags);
    if (!AppOptions::instance().rb_main_float.get())
        return;
    const bool visible = mainControl->isVisible();
    mainControl->setParent(nullptr);
    mainControl->setWindowFlags(flags);
    if (visible)
        mainControl->show();
}
