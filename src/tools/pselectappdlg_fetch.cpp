// The picker's app lists: one fetch per phone on the dialog's pool, icons decoded there, the maps handed to
// the GUI thread through a guard, since the dialog may close while a fetch still waits for the service.
#include "pselectappdlg.h"

#include "applisttext.h"
#include "devicemanager.h"
#include "fetchpool.h"
#include "httpapiclient.h"

#include "picturedecode.h"

#include <QDebug>
#include <QPointer>
#include <QStandardItemModel>

namespace {

constexpr int maxPhonesAsked = 6;
constexpr int iconSide = 20;
// Larger pictures are not decoded at all: an icon needs a few kilobytes, a hostile one could ask for gigabytes.
constexpr int maxIconSide = 1024;

QImage fallbackIcon()
{
    return QImage(QStringLiteral(":/resource/APK.png"));
}

// The picture in `base64`, its format and size checked before it is decoded; the fallback when it is none or too
// large.
QImage decodeIcon(const QString& base64)
{
    QImage icon = decodePicture(QByteArray::fromBase64(base64.toLatin1()), maxIconSide);
    if (icon.isNull())
        icon = fallbackIcon();
    return icon.scaled(iconSide, iconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

int PSelectAPPDlg::updateAppList(bool force)
{
    const QList<QSharedPointer<Device::DevicePhone>> devices =
        Device::DeviceManager::instance()->getDeviceList(FilterSelectedOperable, QString());
    if (devices.isEmpty())
        return 0;
    appModel->removeRows(0, appModel->rowCount());
    selectedPkgs.clear();
    pkgRows.clear();
    knownApps.clear();
    const int asked = qMin(maxPhonesAsked, devices.size());
    for (int i = 0; i < asked; ++i)
        startFetch(devices.at(i)->getDeviceId(), force);
    return asked;
}

void PSelectAPPDlg::startFetch(const QString& deviceId, bool force)
{
    QPointer<PSelectAPPDlg> guard(this); // read on the GUI thread only
    FetchPool* pool = fetchPool;
    fetchPool->run([guard, pool, deviceId, force] {
        const AppImages apps = fetchDeviceApps(deviceId, force);
        QMetaObject::invokeMethod(pool, [guard, deviceId, apps] {
            if (guard)
                emit guard->appListUpdated(deviceId, apps);
        }, Qt::QueuedConnection);
    });
}

AppImages PSelectAPPDlg::fetchDeviceApps(const QString& deviceId, bool force)
{
    QString text;
    AppImages apps;
    if (!HttpApiClient::instance()->getAppList(deviceId, force ? QStringLiteral("2") : QStringLiteral("1"), text)) {
        qDebug().noquote() << QStringLiteral("获取应用列表失败：") + text;
        return apps;
    }
    for (const AppListItem& app : parseAppListText(text))
        apps.insert(app.package, qMakePair(app.name, decodeIcon(app.icon))); // a later part replaces an earlier
    return apps;
}
