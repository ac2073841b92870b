// The counter line under the device list, the status strip's scan counts and the end of a scan (which reloads
// the groups after a reload).
#include "mainwindow.h"

#include "clips.h"
#include "floatnumwidget.h"
#include "statnums.h"
#include "ui_mainwindow.h"

#include <QColor>
#include <QDebug>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace {

constexpr int counterDebounceMs = 100;

QString colourName(Qt::GlobalColor colour)
{
    return QColor(colour).name();
}

QString countNumber(int n)
{
    return QStringLiteral("<span style='font-size:14px; font-weight:bold; color:%1;'>%2</span>")
        .arg(colourName(Qt::gray))
        .arg(n);
}

QString countEntry(Qt::GlobalColor dot, const QString& label, int n)
{
    return QStringLiteral("<span style='color:%1;'>&#9679;</span><span style='color:%2;'>%3</span>")
               .arg(colourName(dot), colourName(Qt::gray), label) +
           countNumber(n);
}

// The last scan counts the status strip shows, for the whole process.
DeviceCount& lastScanCounts()
{
    static DeviceCount counts;
    return counts;
}

} // namespace

QString MainWindow::counterLine(int selected, int cast, int total)
{
    const QString gap = QStringLiteral("&nbsp;&nbsp;&nbsp;");
    return QStringLiteral("<div style='text-align:center;'><span style='font-family:微软雅黑; font-size:13px;'>") +
           countEntry(Qt::darkYellow, QStringLiteral("选中："), selected) + gap +
           countEntry(Qt::green, QStringLiteral("已投屏："), cast) + gap +
           countEntry(Qt::blue, QStringLiteral("总设备："), total) + QStringLiteral("</span></div>");
}

void MainWindow::updateDevNums(int total, int online, int selected)
{
    if (total != -1)
        totalCount = total;
    castCount = online;
    selectedCount = selected;
    if (!counterTimer) {
        counterTimer = new QTimer(this);
        counterTimer->setSingleShot(true);
        connect(counterTimer, &QTimer::timeout, this, &MainWindow::doUpdateDevNums);
    }
    counterTimer->start(counterDebounceMs);
}

void MainWindow::doUpdateDevNums()
{
    form->label_sta->setText(counterLine(selectedCount, castCount, totalCount));
    floatNum->setNumber(selectedCount);
    // The pool waits for its tasks before the tool goes (shut-down stops the pool first).
    Clips* tool = pasteTool;
    QThreadPool::globalInstance()->start(
        [tool] { QMetaObject::invokeMethod(tool, "UpdateSelectPhoneList", Qt::QueuedConnection); });
}

void MainWindow::refreshCloudPhoneNum(bool, DeviceCount deviceCount)
{
    if (deviceCount == lastScanCounts())
        return;
    lastScanCounts() = deviceCount;
    statNums->refresh(deviceCount);
    form->graphicsView_list->refresh();
}

void MainWindow::finishedScan()
{
    qDebug().noquote() << "main thread id : " << QThread::currentThread();
    if (reloading)
        loadGroups();
    reloading = false;
    scheduleGroupCounts();
    if (rememberedGroupIndex != noRememberedGroup) {
        form->comboBox->setCurrentIndex(rememberedGroupIndex);
        rememberedGroupIndex = noRememberedGroup;
    }
    form->graphicsView_list->setRefreshEnabled(true);
}
