// The version check at start-up: a newer client version that the service announces starts the updater
// program from the application folder and closes the main window.

#include "mainwindow.h"

#include "accountsync.h"
#include "globals.h"
#include "login.h"
#include "mymessagebox.h"
#include "softwareinfo.h"
#include "detachedprocess.h"
#include "updatehosts.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

// The updater ends the client by process id and compares its file name, so it gets both with the archive
// address and the two version numbers.
QStringList updaterArguments(const QString& archiveUrl, int current, int latest)
{
    return {archiveUrl, QString::number(current), QString::number(latest),
            QString::number(QCoreApplication::applicationPid()),
            QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
}

// Started with the hosts the archive may come from, which the updater checks again.
bool startUpdater(const QString& program, const QStringList& arguments, const QStringList& hosts)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(updateHostsVariable), hosts.join(QLatin1Char(',')));
    return startDetachedProcess(program, arguments, environment);
}

} // namespace

int versionToInt(const QString& version)
{
    QString digits = version;
    digits.remove(QLatin1Char('v'));
    const QStringList parts = digits.split(QLatin1Char('.'));
    int number = 0;
    int weight = 1;
    for (auto part = parts.crbegin(); part != parts.crend(); ++part, weight *= 100)
        number += part->toInt() * weight; // not a number: 0
    return number;
}

void MainWindow::checkUpdate()
{
    // The information asked for just before arrives from a worker as a queued call; the check waits for it
    // (the transfer has its own time-out), as nothing else may be decided before it.
    QEventLoop arrival;
    connect(&login->account(), &AccountSync::softwareInfoRefreshed, &arrival, &QEventLoop::quit);
    arrival.exec(QEventLoop::ExcludeUserInputEvents);

    const SoftwareInfo info = login->getSoftwareInfo();
    const int latest = info.DAVadod64Version.toInt(); // empty or not a number: 0, up to date
    const int current = versionToInt(APP_VERSION);
    if (current >= latest) {
        qDebug().noquote() << QStringLiteral("当前版本已经是最新版本");
        return;
    }
    // The updater downloads and installs what this address names: only over verified TLS, only from the
    // service's host or one the settings name.
    const QStringList hosts = allowedUpdateHosts();
    if (!isAllowedArchiveAddress(info.DAVadod64UpdateURL, hosts)) {
        qDebug().noquote() << "Update to" << latest
                           << "not started: the archive address is not https on a host of the service or the settings:"
                           << QUrl(info.DAVadod64UpdateURL).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
        return;
    }
    closedForUpdate = true;
    const QString updater = QCoreApplication::applicationDirPath() + QLatin1Char('/') + programFileName(QStringLiteral("update"));
    if (!QFile::exists(updater)
        || !startUpdater(updater, updaterArguments(info.DAVadod64UpdateURL, current, latest), hosts)) {
        qDebug().noquote() << "The updater could not be started:" << updater;
        sendToProductSite();
    }
    close();
}

void MainWindow::sendToProductSite()
{
    MyMessageBox::showMyMessageBox(this, QStringLiteral("提示"),
                                   QStringLiteral("更新程序不存在，请在官网重新下载安装\r\n最新版本解决，官网：")
                                       + productSiteDomain(),
                                   0, 0, true, 0);
    QDesktopServices::openUrl(QUrl(BASE_URL + QLatin1Char('/')));
}
