// The commands that change the selected phones themselves: restart, factory reset, one-click new device,
// screenshots into the "ed_jpg" folder, starting, stopping and uninstalling apps and clearing memory. Service
// calls run on the global pool and report back through the GUI thread.
#include "mainwindow.h"

#include "appoptions.h"
#include "devicemanager.h"
#include "httpapiclient.h"
#include "mymessagebox.h"
#include "newphonedlg.h"
#include "phoneservicecalls.h"
#include "pselectappdlg.h"
#include "screenshotfile.h"
#include "screenshoturlinfo.h"

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QThreadPool>

#include <atomic>

namespace {

constexpr int questionAutoCloseMs = 9999999;
constexpr int screenshotQuality = 100;

// The operable selected phones: id to name, in the registry's order of the ids.
QMap<QString, QString> operableNames()
{
    QMap<QString, QString> names;
    for (const QSharedPointer<Device::DevicePhone>& dev :
         Device::DeviceManager::instance()->getDeviceList(FilterSelectedOperable))
        names.insert(dev->getDeviceId(), dev->getName());
    return names;
}

// A name met before in the batch gets the device id, so two phones of one name keep both pictures.
QString uniqueName(const QString& name, const QString& id, QSet<QString>& used)
{
    const QString unique = used.contains(name) ? name + QLatin1Char('_') + id : name;
    used.insert(name);
    return unique;
}

// On a pool thread: what to tell the user, empty when every call succeeded. Starting takes the one app the
// picker allows; stopping and uninstalling call once per app and name the apps that failed.
QString appOpsFailure(int index, const QStringList& pkgs, const QStringList& ids)
{
    HttpApiClient* client = HttpApiClient::instance();
    const QString type = QString::number(index);
    QString message;
    if (index == 1 || index == 4)
        return apiAppOps(client, ids, type, index == 1 ? pkgs.value(0) : QString(), message) ? QString() : message;
    QStringList failed;
    for (const QString& pkg : pkgs) {
        if (!apiAppOps(client, ids, type, pkg, message))
            failed << pkg;
    }
    return failed.isEmpty() ? QString() : QStringLiteral("操作失败：") + failed.join(QLatin1Char(','));
}

} // namespace

bool MainWindow::confirmForPhones(const QString& title, const QString& text)
{
    return MyMessageBox::showMyMessageBox(this, title, text, 0, 1, true, questionAutoCloseMs) == 0;
}

void MainWindow::runDeviceCall(DeviceCallFunction call, const QStringList& ids)
{
    QThreadPool::globalInstance()->start([this, call, ids] {
        QString message;
        if (!call(HttpApiClient::instance(), ids, message))
            SHowMassage(message, QStringLiteral("提示"), 3000);
    });
}

void MainWindow::rebootPhone()
{
    const QStringList ids = selectedIds(FilterSelectedOperable);
    if (ids.isEmpty())
        return;
    if (confirmForPhones(QStringLiteral("重启手机"),
                         QStringLiteral("您正在对%1台手机进行重启，是否重启手机").arg(ids.size())))
        runDeviceCall(&apiDeviceRestart, ids);
}

void MainWindow::resetPhone()
{
    const QStringList ids = selectedIds(FilterSelectedOperable);
    if (ids.isEmpty())
        return;
    if (confirmForPhones(QStringLiteral("恢复出厂设置"),
                         QStringLiteral("您正在对%1台手机进行恢复出厂设置，是否恢复出厂？").arg(ids.size()) +
                             QStringLiteral("\r\n此操作会导致手机内容清空，恢复时间2-3分钟")))
        runDeviceCall(&apiDeviceReset, ids);
}

void MainWindow::newPhone()
{
    const QStringList ids = selectedIds(FilterSelectedOperable);
    if (ids.isEmpty())
        return;
    const int choice = NewPhoneDlg::ask(
        this, QStringLiteral("一键新机"),
        QStringLiteral("<div style=\"line-height:1.5;\">您正在对%1台手机进行一键新机<br/>是否确定随机更换云手机品牌型号？"
                       "<br/>更换期间云手机需要重启并无法操作，时间2-3分钟</div>")
            .arg(ids.size()));
    if (choice == NewPhoneDlg::RandomModel)
        runDeviceCall(&apiDeviceNew, ids);
    else if (choice == NewPhoneDlg::SpecifiedModel)
        NewSpecPhone(ids.join(QLatin1Char(',')));
}

void MainWindow::ScreenShot()
{
    if (!screenShotBusy.testAndSetOrdered(0, 1))
        return; // a batch runs
    QThreadPool::globalInstance()->start([this] { ScreenShotWorker(); });
}

void MainWindow::ScreenShotWorker()
{
    const QMap<QString, QString> names = operableNames();
    if (names.isEmpty()) {
        endScreenShots([this] { SHowMassage(QStringLiteral("请先选择要截图的设备"), QStringLiteral("提示"), 3000); });
        return;
    }
    QString message;
    QList<ScreenshotUrlInfo*> items;
    if (!apiGetScreenshotUrl(HttpApiClient::instance(), names.keys(), screenshotQuality, true, message, items, false)) {
        qDeleteAll(items);
        endScreenShots([this, message] {
            SHowMassage(QStringLiteral("截图失败：%1").arg(message), QStringLiteral("提示"), 3000);
        });
        return;
    }
    const int saved = saveScreenShots(names, items);
    qDeleteAll(items);
    // Every requested phone without a saved picture failed, also one the reply left out.
    const int failed = names.size() - saved;
    endScreenShots([this, saved, failed] { handleScreenShotResult(saved, failed); });
}

// Downloads the pictures in parallel; the number of files written.
int MainWindow::saveScreenShots(const QMap<QString, QString>& names, const QList<ScreenshotUrlInfo*>& items)
{
    const QString folder = AppOptions::instance().ed_jpg.get();
    const QDateTime now = QDateTime::currentDateTime();
    std::atomic_int saved{0};
    QSet<QString> usedNames;
    QSet<QString> done; // a device the reply names twice is saved once
    QSemaphore finished;
    int downloads = 0;
    for (const ScreenshotUrlInfo* item : items) {
        if (item->Url.isEmpty() || !names.contains(item->Device) || done.contains(item->Device))
            continue;
        done.insert(item->Device);
        const QString path =
            screenshotFilePath(folder, uniqueName(names.value(item->Device), item->Device, usedNames), now);
        if (path.isEmpty())
            continue;
        const QString url = item->Url;
        QThreadPool::globalInstance()->start([url, path, &saved, &finished] {
            if (saveScreenshot(url, path))
                ++saved;
            finished.release();
        });
        ++downloads;
    }
    finished.acquire(downloads);
    return saved;
}

void MainWindow::endScreenShots(std::function<void()> report)
{
    QMetaObject::invokeMethod(this, [this, report = std::move(report)] {
        screenShotBusy.storeRelease(0);
        report();
    }, Qt::QueuedConnection);
}

void MainWindow::handleScreenShotResult(int success, int fail)
{
    QString text;
    if (fail > 0)
        text = QStringLiteral("截图成功：%1，失败：%2").arg(success).arg(fail);
    else if (success == 1)
        text = QStringLiteral("截图成功");
    else
        text = QStringLiteral("截图成功：%1").arg(success);
    SHowMassage(text, QStringLiteral("提示"), 3000);
}

QStringList MainWindow::pickApps(int index)
{
    // A new picker each time, gone once its choice is read; the window may go while it runs.
    QPointer<PSelectAPPDlg> picker = new PSelectAPPDlg(PSelectAPPDlg::OperationType(index), this);
    picker->updateAppList(false);
    const bool accepted = picker->exec() == QDialog::Accepted && picker;
    const QStringList pkgs = accepted ? picker->getSelectedPkgs() : QStringList();
    delete picker;
    return pkgs;
}

void MainWindow::batchApp(int index)
{
    // Clearing memory needs no app; the others act on the apps picked first.
    QStringList pkgs;
    if (index != 4 && (pkgs = pickApps(index)).isEmpty())
        return;
    const QStringList ids = selectedIds(FilterSelectedOperable);
    if (ids.isEmpty())
        return;
    QThreadPool::globalInstance()->start([this, index, pkgs, ids] {
        const QString failure = appOpsFailure(index, pkgs, ids);
        if (failure.isEmpty())
            return;
        QMetaObject::invokeMethod(this, [this, failure] {
            MyMessageBox::showMyMessageBox(this, QStringLiteral("操作失败!"), failure, 1, 0, true, -1);
        }, Qt::QueuedConnection);
    });
}
