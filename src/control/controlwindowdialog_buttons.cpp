/*
 * Turns the window's buttons and pasted text into commands for cloud phones, along two paths.
 * Input goes to the tiles: targetPhones picks the devices, tileOf finds the Phone for an id, and
 * forEachTarget sends on the calling thread, while a swipe becomes a pool task because it sleeps
 * between steps. Service requests such as restart, reset and app operations run on a pool thread,
 * and only a failure comes back, through reportTo. Pool tasks carry ids and plain values, plus a
 * QPointer to the window where a failure has to be shown.
 */
#include "controlwindowdialog.h"

#include "appoptions.h"
#include "controlwindowqopengl.h"
#include "controlwindowrules.h"
#include "devicemanager.h"
#include "gpsfrom.h"
#include "httpapiclient.h"
#include "mymessagebox.h"
#include "newphonedlg.h"
#include "phone.h"
#include "phoneservicecalls.h"
#include "ui_controlwindow.h"

#include <QThread>
#include <QThreadPool>

namespace {

constexpr int volumeUpKey = 0x7fffff03;
constexpr int volumeDownKey = 0x7fffff04;
// With the 10 ms pause after each step, one swipe lasts at least 100 ms per phone.
constexpr int swipeSteps = 10;

// Runs `show` on the GUI thread while the window still exists.
void reportTo(const QPointer<ControlWindowDialog>& window, std::function<void(ControlWindowDialog&)> show)
{
    // Queued on qApp, not on the window, because the calling pool thread must not dereference a
    // window that may already be gone.
    QMetaObject::invokeMethod(
        qApp,
        [window, show] {
            // Tested here on the GUI thread, where widgets are destroyed, so the window cannot
            // vanish between the test and the call.
            if (window)
                show(*window);
        },
        Qt::QueuedConnection);
}

// Blocks its thread and serves the phones one after another: with three phones the third starts at
// least 200 ms after the first.
void runSwipe(const QStringList& ids, SwipeLine s, const std::function<std::shared_ptr<Phone>(const QString&)>& tileOf)
{
    for (const QString& id : ids) {
        // Looked up only when its turn comes, so a phone removed meanwhile is skipped; the shared
        // pointer then keeps the tile alive through its gesture.
        const std::shared_ptr<Phone> tile = tileOf(id);
        if (!tile)
            continue;
        tile->cloudTouch(s.x1, s.y1, 1025);
        for (int j = 1; j <= swipeSteps; ++j) {
            // Multiplying before dividing makes the last step land exactly on the end point: from
            // 100 to 300 the steps give 120, 140 and so on up to 300.
            tile->cloudTouchMove(s.x1 + j * (s.x2 - s.x1) / swipeSteps, s.y1 + j * (s.y2 - s.y1) / swipeSteps, 0, 0);
            QThread::msleep(10);
        }
        tile->cloudTouch(s.x2, s.y2, 1026);
    }
}

} // namespace

// A scope other than 0 falls under "same_key". The setting is looked up on each call, so a change
// applies from the next command.
DeviceList ControlWindowDialog::targetPhones(int scope)
{
    const QString& key = scope == 0 ? SettingKey::same_mouse : SettingKey::same_key;
    return windowTargets(Device::DeviceManager::instance(), controlPhoneId(), readBoolSetting(key));
}

// Static, so that a swipe task can use it without a window. The result is null for an unknown id,
// and callers must test it.
std::shared_ptr<Phone> ControlWindowDialog::tileOf(const QString& id)
{
    QSharedPointer<Device::DevicePhone> dev;
    Device::DeviceManager* registry = Device::DeviceManager::instance();
    if (!registry || !registry->getDeviceById(id, dev))
        return nullptr;
    return dev->getPhone();
}

// Every call to `send` is finished on return, which is why callers may capture their locals by
// reference. Ids without a tile are passed over silently.
void ControlWindowDialog::forEachTarget(int scope, const std::function<void(Phone&)>& send)
{
    for (const QString& id : deviceIds(targetPhones(scope))) {
        if (const std::shared_ptr<Phone> tile = tileOf(id))
            send(*tile);
    }
}

void ControlWindowDialog::sendHome()
{
    forEachTarget(1, [](Phone& tile) { tile.msg_Home(); });
}

void ControlWindowDialog::sendBack()
{
    forEachTarget(1, [](Phone& tile) { tile.msg_Return(); });
}

void ControlWindowDialog::sendTask()
{
    forEachTarget(1, [](Phone& tile) { tile.msg_Task(); });
}

void ControlWindowDialog::volumeUp()
{
    forEachTarget(1, [](Phone& tile) { tile.cloudKeyEvent(2, volumeUpKey); });
}

void ControlWindowDialog::volumeDown()
{
    forEachTarget(1, [](Phone& tile) { tile.cloudKeyEvent(2, volumeDownKey); });
}

void ControlWindowDialog::shake()
{
    forEachTarget(1, [](Phone& tile) { tile.msg_Shake(); });
}

void ControlWindowDialog::swipeUp()
{
    swipe(QStringLiteral("up"));
}

void ControlWindowDialog::swipeDown()
{
    swipe(QStringLiteral("down"));
}

void ControlWindowDialog::swipeLeft()
{
    swipe(QStringLiteral("left"));
}

void ControlWindowDialog::swipeRight()
{
    swipe(QStringLiteral("right"));
}

void ControlWindowDialog::swipe(const QString& direction)
{
    // The task gets values only: the window may be gone before the gesture ends.
    const QStringList ids = deviceIds(targetPhones(0));
    // The line is fixed here from the window's own turn and the phone's, so a rotation during the
    // gesture does not bend it.
    const SwipeLine line = swipeEndpoints(rotation, screenRotation(), direction);
    QThreadPool::globalInstance()->start([ids, line] { runSwipe(ids, line, &ControlWindowDialog::tileOf); });
}

void ControlWindowDialog::sendText()
{
    const QString text = ui->textEdit->toPlainText();
    // Cleared before the checks below, so the box ends up empty even when cb_directOp is on and
    // nothing is sent from here.
    ui->textEdit->clear();
    if (AppOptions::instance().cb_directOp.get() || !isVisible() || text.isEmpty())
        return;
    forEachTarget(1, [&text](Phone& tile) { tile.msg_paste(text); });
}

void ControlWindowDialog::paste1(QString text)
{
    if (!isVisible() || text.isEmpty())
        return;
    forEachTarget(1, [&text](Phone& tile) { tile.msg_paste(text); });
}

// Replaces whatever was in the box; nothing reaches a phone until sendText runs.
void ControlWindowDialog::ShortMsgChanged(QString text)
{
    ui->textEdit->setPlainText(text);
}

void ControlWindowDialog::paste()
{
    emit PasteSig(controlledId);
}

void ControlWindowDialog::upload()
{
    emit uploadFile(controlPhoneId(), this);
}

void ControlWindowDialog::reboot()
{
    confirmServiceCall(QStringLiteral("重启手机"), QStringLiteral("您正在进行重启，是否重启手机"),
                       [](QStringList ids, QString& message) {
                           return apiDeviceRestart(HttpApiClient::instance(), ids, message);
                       });
}

void ControlWindowDialog::factoryReset()
{
    confirmServiceCall(QStringLiteral("恢复出厂设置"),
                       QStringLiteral("您正在进行恢复出厂设置，是否恢复出厂？\r\n此操作会导致手机内容清空，恢复时间2-3分钟"),
                       [](QStringList ids, QString& message) {
                           return apiDeviceReset(HttpApiClient::instance(), ids, message);
                       });
}

void ControlWindowDialog::newDevice()
{
    // Taken before the dialog opens, so the choice applies to the phone held when the button was
    // pressed, even if another one is taken over meanwhile.
    const QString id = controlPhoneId();
    const int choice = NewPhoneDlg::ask(this, QStringLiteral("一键新机"),
                                        QStringLiteral("您正在进行一键新机\r\n是否确定随机更换云手机品牌型号？\r\n"
                                                       "更换期间云手机需要重启并无法操作，时间2-3分钟"));
    if (choice == NewPhoneDlg::SpecifiedModel) {
        emit newPhoneSig(id);
    } else if (choice == NewPhoneDlg::RandomModel) {
        startServiceCall({id}, [](QStringList ids, QString& message) {
            return apiDeviceNew(HttpApiClient::instance(), ids, message);
        });
    }
}

void ControlWindowDialog::modifyLocation()
{
    const std::optional<GpsPoint> point = GPSFrom::chooseLocation(this, controlPhoneId());
    // The dialog is opened for the held phone, but the chosen point goes to all "same_key"
    // targets, worked out after it closes.
    if (point)
        forEachTarget(1, [&point](Phone& tile) { tile.control_pos(point->lng, point->lat); });
}

// Acts on the held phone alone, whatever the synchronisation settings say. The id is read before
// the box opens, and an answer other than 0 drops the request.
void ControlWindowDialog::confirmServiceCall(const QString& title, const QString& text,
                                             std::function<bool(QStringList, QString&)> call)
{
    const QString id = controlPhoneId();
    if (MyMessageBox::showMyMessageBox(this, title, text, 0, 1, true, 9999999) != 0)
        return;
    startServiceCall({id}, std::move(call));
}

void ControlWindowDialog::startServiceCall(const QStringList& ids, std::function<bool(QStringList, QString&)> call)
{
    // Without a phone under control a destructive call would name no device: nothing is sent.
    if (ids.value(0).isEmpty())
        return;
    const QPointer<ControlWindowDialog> self(this);
    QThreadPool::globalInstance()->start([self, ids, call] {
        QString message;
        if (!call(ids, message))
            reportTo(self, [message](ControlWindowDialog& window) { window.showServiceFailure(message); });
    });
}

void ControlWindowDialog::showServiceFailure(const QString& message)
{
    MyMessageBox::showMyMessageBox(this, QStringLiteral("提示"), message, 0, 0, true, 999999);
}

void ControlWindowDialog::AppOpsSlot(int index, QString pkg)
{
    if (!isVisible())
        return;
    // The list is settled before the question below, so the number shown to the user is the number
    // of devices the request names.
    QStringList ids;
    for (const QString& id : deviceIds(targetPhones(1))) {
        if (Device::DeviceManager::instance()->isDeviceExist(id))
            ids << id;
    }
    if (index == 3) {
        const QString text = QStringLiteral("您正在对%1台设备进行卸载应用操作，\r\n此操作不可逆转，请谨慎操作").arg(ids.size());
        if (MyMessageBox::showMyMessageBox(this, QStringLiteral("提示"), text, 2, 1, true, -1) != 0)
            return;
    }
    // The service may take up to 30 s: the request runs on a worker, the answer comes back here.
    const QPointer<ControlWindowDialog> self(this);
    const QString type = QString::number(index);
    QThreadPool::globalInstance()->start([self, ids, type, pkg] {
        QString message;
        if (!apiAppOps(HttpApiClient::instance(), ids, type, pkg, message))
            reportTo(self, [message](ControlWindowDialog& window) { window.showAppOpsFailure(message); });
    });
}

void ControlWindowDialog::showAppOpsFailure(const QString& message)
{
    MyMessageBox::showMyMessageBox(this, QStringLiteral("操作失败!"), message, 1, 0, true, -1);
}
