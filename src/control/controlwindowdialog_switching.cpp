/*
 * Keeps a control window in step with the phone its screen widget holds: title bar texts, popups,
 * frame-rate levels and the signals sent on closing. takeControlPhone copies the held phone's id
 * into controlledId, and the close signals and frame-rate calls use that copy because the widget's
 * own id is empty once the phone is released. Stepping to another phone releases the present one
 * and then only announces the two ids through ControlIDChanged. A screenshot runs as a pool task
 * and hands back nothing but a text to the GUI thread.
 */
#include "controlwindowdialog.h"

#include "appoptions.h"
#include "applist.h"
#include "controlwindowqopengl.h"
#include "controlwindowrules.h"
#include "devicemanager.h"
#include "httpapiclient.h"
#include "morebuttons.h"
#include "mymessagebox.h"
#include "phone.h"
#include "phoneservicecalls.h"
#include "shortmsg.h"
#include "ui_controlwindow.h"

#include <QDateTime>
#include <QDebug>
#include <QLabel>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace {

constexpr int infoLineMs = 60000;
constexpr int noticeMs = 1000;

// Null when there is no registry or the lookup leaves the pointer unset, so callers test the
// result before use.
QSharedPointer<Device::DevicePhone> deviceById(const QString& id)
{
    QSharedPointer<Device::DevicePhone> dev;
    if (Device::DeviceManager* registry = Device::DeviceManager::instance())
        registry->getDeviceById(id, dev);
    return dev;
}

// The screenshot task's outcome as the user reads it.
QString takeScreenshot(const QString& id, const QString& path)
{
    QString message;
    QList<ScreenshotUrlInfo*> results;
    const bool ok = apiGetScreenshotUrl(HttpApiClient::instance(), {id}, 100, true, message, results, false);
    QString text;
    // The order of the tests matters: first() may only be called once the list is known to have an
    // entry.
    if (!ok)
        text = message;
    else if (results.isEmpty())
        text = QStringLiteral("截图失败");
    else if (results.first()->Url.isEmpty())
        text = QStringLiteral("截图失败2");
    else
        text = ControlWindowQOpenGL::saveScreenshot(results.first()->Url, path) ? QStringLiteral("截图成功")
                                                                                  : QStringLiteral("截图失败");
    // The entries are raw pointers owned here. All branches above fall through to this line, so
    // they are freed after a failed request too.
    qDeleteAll(results);
    return text;
}

} // namespace

void ControlWindowDialog::takeControlPhone()
{
    controlledId = ui->widget->controlPhoneId();
    if (const QSharedPointer<Device::DevicePhone> dev = deviceById(controlledId)) {
        TitleBar* bar = ui->CTitleBar;
        bar->numberText = QString::number(dev->getOrder());
        bar->update();
        expireTime = dev->getExpirationTime();
        refreshInfoLine();
        // Started once and kept across phone switches: each tick reads expireTime afresh, so it
        // follows the phone taken last.
        if (!infoTimer)
            infoTimer = startTimer(infoLineMs, Qt::CoarseTimer);
        bar->titleText = controlTitle(dev->getGroup(), dev->getName());
        bar->titleCentered = false;
        bar->update();
        bar->deviceIdText = dev->getDeviceId();
        setWindowTitle(dev->getName());
        bar->update();
        if (const std::shared_ptr<Phone> tile = dev->getPhone())
            rotation = tile->clockwise();
        show();
        raise();
        activateWindow();
        emit FocuinSig();
    }
    if (appList->isVisible())
        appList->refresh(controlledId, false);
}

void ControlWindowDialog::refreshInfoLine()
{
    TitleBar* bar = ui->CTitleBar;
    bar->remainTimeText = remainingTimeText(expireTime, QDateTime::currentMSecsSinceEpoch());
    bar->fpsText = QStringLiteral("0");
    // Also repaints the bar, which the two texts set just above depend on.
    showQuality();
}

void ControlWindowDialog::showQuality()
{
    ui->CTitleBar->resolutionText = qualityName(AppOptions::instance().cBox_main_p_cloud.get());
    ui->CTitleBar->update();
}

void ControlWindowDialog::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == infoTimer)
        refreshInfoLine();
    else
        QDialog::timerEvent(event);
}

void ControlWindowDialog::showFps(int fps)
{
    ui->CTitleBar->fpsText = QString::number(fps);
    ui->CTitleBar->update();
}

void ControlWindowDialog::playInfo(QString info)
{
    // Empty information leaves the last delay on the button, while information without a usable
    // delay shows 0.
    if (!info.isEmpty())
        ui->btn_wifi->setTitle(QString::number(delayFromPlayInfo(info)), QString());
}

void ControlWindowDialog::copyFlagSlot(QString text)
{
    auto* notice = new QLabel(ui->widget, Qt::FramelessWindowHint);
    notice->setText(text);
    notice->setAlignment(Qt::AlignCenter);
    notice->setStyleSheet(QStringLiteral("background-color: #585858; color: white; font-size: 16px; "
                                         "font-family: \"Microsoft YaHei\", \"Hiragino Sans GB\", \"思源黑体\", "
                                         "sans-serif; padding: 8px;"));
    // The label needs its final size before it is centred: 100 x 40 in a 400 x 800 widget, whose
    // centre is (199, 399), goes to (149, 379).
    notice->adjustSize();
    const QPoint centre = ui->widget->rect().center();
    notice->move(centre.x() - notice->width() / 2, centre.y() - notice->height() / 2);
    notice->show();
    // With the dialog as context the call is dropped if the dialog goes first; the label is then
    // deleted with its parent widget.
    QTimer::singleShot(noticeMs, this, [notice] {
        notice->hide();
        notice->deleteLater();
    });
}

void ControlWindowDialog::previousPhone()
{
    stepPhone(false);
}

void ControlWindowDialog::nextPhone()
{
    stepPhone(true);
}

void ControlWindowDialog::stepPhone(bool next)
{
    // Read before the release below, after which the widget would return an empty id and
    // ControlIDChanged could not name the phone left.
    const QString id = ui->widget->controlPhoneId();
    const PhoneStep step = stepFrom(steppableIds(Device::DeviceManager::instance()), id, next);
    // Message and new id are handled separately: a step may tell the user something and still
    // move, or move without a word.
    if (!step.message.isEmpty())
        showMsg(step.message);
    if (step.newId.isEmpty())
        return;
    ui->widget->releaseControlPhone();
    if (const std::shared_ptr<Phone> tile = tileOf(step.newId)) {
        // A target already under control has that control closed before the signal offers it to
        // this window.
        if (tile->isInControl())
            tile->closeControl();
    }
    emit ControlIDChanged(id, step.newId);
}

void ControlWindowDialog::screenshot()
{
    // Shared by all control windows, so the hint appears once per run; exchange returns the old
    // value, which is false for the first caller only.
    static std::atomic_bool hintShown{false};
    if (!hintShown.exchange(true))
        MyMessageBox::showMyMessageBox(this, QStringLiteral("提示"),
                                       QStringLiteral("截图文件会同时存放到手机和电脑。\r\n手机存放位置在SD卡下\r\n"
                                                      "电脑存放位置在全局设置的文件夹下"),
                                       0, 0, true, 3000);
    // The task gets values only: a secondary window may be deleted before the picture arrives.
    const QString id = ui->widget->controlPhoneId();
    // Fixed before the task starts, so file name and time belong to this request even if the
    // window moves to another phone meanwhile.
    const QString path = ui->widget->screenshotPath();
    const QPointer<ControlWindowDialog> self(this);
    QThreadPool::globalInstance()->start([self, id, path] {
        const QString text = takeScreenshot(id, path);
        // The worker merely passes the pointer along. It is tested and used in the queued call, on
        // the thread of qApp, where the dialog is also deleted.
        QMetaObject::invokeMethod(
            qApp,
            [self, text] {
                if (self)
                    self->showMsg(text);
            },
            Qt::QueuedConnection);
    });
}

void ControlWindowDialog::closeFromTitleBar()
{
    if (mulit) {
        applyFpsLevels(AppOptions::instance().cb_secondScreenFPS.get(), 0);
        close();
        return;
    }
    // Hiding delivers no close event, so control has to be stopped here; in the branch above
    // closeEvent does it.
    hide();
    ui->widget->stopControl();
}

void ControlWindowDialog::closeEvent(QCloseEvent* event)
{
    shortMsg->hide();
    appList->hide();
    moreButtons->hide();
    qDebug() << "closeEvent";
    ui->widget->stopControl();
    // Calls QWidget's handler directly, passing over QDialog's, which would reject the dialog.
    QWidget::closeEvent(event);
    emit closeSig(controlledId);
}

void ControlWindowDialog::hideEvent(QHideEvent* event)
{
    shortMsg->hide();
    moreButtons->hide();
    appList->hide();
    QWidget::hideEvent(event);
    // Minimising can deliver a hide event as well; the phone stays under control then, so no
    // closeSig goes out.
    if (!isMinimized())
        emit closeSig(controlledId);
}

void ControlWindowDialog::applyFpsLevels(int adjustLevel, int level)
{
    if (const QSharedPointer<Device::DevicePhone> dev = deviceById(controlledId)) {
        dev->setFpsAjustLevel(adjustLevel);
        dev->setFpsLevel(level);
    }
}

void ControlWindowDialog::setLevel(int level)
{
    applyFpsLevels(AppOptions::instance().cb_secondScreenFPS.get(), level);
}

// Counterpart of setLevel: here the caller picks the adjust level and the level is fixed at -1,
// there the adjust level comes from the options.
void ControlWindowDialog::setLevel2(int adjustLevel)
{
    applyFpsLevels(adjustLevel, -1);
}
