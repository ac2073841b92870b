// The counter line under the device list, the status strip's scan counts, the expiry reminder of the first scan
// and the end of a scan (which reloads the groups after a reload).
#include "mainwindow.h"

#include "appoptions.h"
#include "clips.h"
#include "devicemanager.h"
#include "expirationreminder.h"
#include "expiryrule.h"
#include "floatnumwidget.h"
#include "statnums.h"
#include "popupwindows.h"
#include "screenplacement.h"
#include "ui_mainwindow.h"

#include <QColor>
#include <QDebug>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int counterDebounceMs = 100;
constexpr QSize reminderSize(378, 741);
constexpr int reminderDelayMs = 500;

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

// Selected, cast and total, in this order.
QStringList countEntries(int selected, int cast, int total)
{
    return {countEntry(Qt::darkYellow, QStringLiteral("选中："), selected),
            countEntry(Qt::green, QStringLiteral("已投屏："), cast),
            countEntry(Qt::blue, QStringLiteral("总设备："), total)};
}

QString countGap()
{
    return QStringLiteral("&nbsp;&nbsp;&nbsp;");
}

QString counterText(const QString& entries)
{
    return QStringLiteral("<div style='text-align:center;'><span style='font-family:微软雅黑; font-size:13px;'>") +
           entries + QStringLiteral("</span></div>");
}

// The last scan counts the status strip shows, for the whole process.
DeviceCount& lastScanCounts()
{
    static DeviceCount counts;
    return counts;
}

bool& expiryPending()
{
    static bool pending = true;
    return pending;
}

} // namespace

QString MainWindow::counterLine(int selected, int cast, int total)
{
    return counterText(countEntries(selected, cast, total).join(countGap()));
}

QString MainWindow::counterLines(int selected, int cast, int total)
{
    const QStringList entries = countEntries(selected, cast, total);
    return counterText(entries.mid(0, 2).join(countGap()) + QStringLiteral("<br>") + entries.at(2));
}

// The line is laid out for its widest counts for this total (everything selected and cast): selecting phones
// neither widens it, shifting what lies beside the list column, nor breaks it into two lines.
void MainWindow::showCounters()
{
    QLabel* line = form->label_sta;
    line->setText(counterLine(totalCount, totalCount, totalCount));
    const bool twoLines = line->minimumSizeHint().width() > counterRoom;
    if (twoLines)
        line->setText(counterLines(totalCount, totalCount, totalCount));
    const int widest = line->minimumSizeHint().width();
    line->setText(twoLines ? counterLines(selectedCount, castCount, totalCount)
                           : counterLine(selectedCount, castCount, totalCount));
    line->setMinimumWidth(widest);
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
    showCounters();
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
    form->statNums->refresh(deviceCount);
    form->graphicsView_list->refresh();
    // The constructor's own call is no scan.
    if (sender() && expiryPending())
        checkExpiry();
}

void MainWindow::forgetScanReports()
{
    lastScanCounts() = DeviceCount();
    expiryPending() = true;
}

bool MainWindow::expiryCheckPending()
{
    return expiryPending();
}

void MainWindow::checkExpiry()
{
    expiryPending() = false;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QList<QSharedPointer<Device::DevicePhone>> devices =
        Device::DeviceManager::instance()->getDeviceList(FilterAll, QString());
    const bool expiring = std::any_of(devices.cbegin(), devices.cend(), [now](const auto& dev) {
        return expiresWithinWeek(dev->getExpirationTime(), now);
    });
    if (!expiring || !reminderDue(AppOptions::instance().day_expiration_reminder.get(), QDateTime::currentDateTime()))
        return;
    // Its page may close it, which deletes it, before it shows.
    auto* reminder = new ExpirationReminder(this);
    connect(reminder, &ExpirationReminder::renewalDevice, this, &MainWindow::renewalDevice);
    resizeOnScreen(reminder, reminderSize);
    showAfter(reminder, reminderDelayMs);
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
