/*
 * Keeps one app list per device in a hash and creates an entry only once a device's list is first
 * changed; until then the device reads the shared default list. Changes work on a copy of the list
 * and store it back whole. listText() turns a list into wire text, and appFromApk() derives an app
 * from a file name without touching any device. One mutex guards the lists and the route switches.
 */
#include "serviceapps.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>

namespace {

// A 48x48 app icon: a rounded square in the app's colour with a white dot.
QByteArray iconPng(const QColor& colour)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(2, 2, 44, 44), 10, 10);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(16, 16, 16, 16));
    // Painting must end before the image is saved.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

QList<ServiceApps::App> ServiceApps::defaultApps()
{
    // Built on the first call, so the icons are drawn once per process and later calls return
    // copies that share the data.
    static const QList<App> apps{
        {QStringLiteral("com.tencent.mm"), QStringLiteral("微信"), iconPng(QColor(0x07, 0xC1, 0x60))},
        {QStringLiteral("com.ss.android.ugc.aweme"), QStringLiteral("抖音"), iconPng(QColor(0x16, 0x18, 0x23))},
        {QStringLiteral("com.eg.android.AlipayGphone"), QStringLiteral("支付宝"), iconPng(QColor(0x16, 0x77, 0xFF))},
        {QStringLiteral("com.android.settings"), QStringLiteral("设置"), QByteArray()},
        {QStringLiteral("com.example.notes"), QStringLiteral("笔记,待办"), QByteArray("not a picture")},
    };
    return apps;
}

QList<ServiceApps::App> ServiceApps::apps(const QString& deviceId) const
{
    QMutexLocker lock(&m_mutex);
    return appsLocked(deviceId);
}

QList<ServiceApps::App> ServiceApps::appsLocked(const QString& deviceId) const
{
    // The test is whether the device has an entry, not whether its list is empty: a device whose
    // last app was removed stays empty and does not fall back to the defaults.
    return m_changed.contains(deviceId) ? m_changed.value(deviceId) : defaultApps();
}

bool ServiceApps::uninstall(const QString& deviceId, const QString& package)
{
    QList<App> list = apps(deviceId);
    const int before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(), [&package](const App& app) { return app.package == package; }),
               list.end());
    QMutexLocker lock(&m_mutex);
    // Stored even when nothing matched; the device then has its own copy of the same apps.
    m_changed.insert(deviceId, list);
    return list.size() != before;
}

void ServiceApps::install(const QString& deviceId, const App& app)
{
    QMutexLocker lock(&m_mutex);
    // Uses appsLocked() because apps() would lock the same non-recursive mutex again and deadlock.
    // A replaced app moves to the end of the list.
    QList<App> list = appsLocked(deviceId);
    list.erase(std::remove_if(list.begin(), list.end(), [&app](const App& old) { return old.package == app.package; }),
               list.end());
    list.append(app);
    m_changed.insert(deviceId, list);
}

ServiceApps::App ServiceApps::appFromApk(const QString& fileName)
{
    // "My App-2.APK" gives the name "My App-2", the words app, my, app, 2 and the package
    // "com.upload.app_my_app_2".
    QString name = fileName;
    if (name.endsWith(QLatin1String(".apk"), Qt::CaseInsensitive))
        name.chop(4);
    // "app" first: a package segment must not begin with a digit.
    QStringList words{QStringLiteral("app")};
    words += name.toLower().split(QRegularExpression(QStringLiteral("[^a-z0-9]+")), Qt::SkipEmptyParts);
    // Letters outside ASCII act as separators above, so a wholly Chinese name would leave just
    // "app"; the eight digest digits tell such names apart.
    if (std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() > 0x7f; }))
        words.append(QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5).toHex().left(8)));
    const QString package = QStringLiteral("com.upload.") + words.join(QLatin1Char('_'));
    // The remainder keeps the hue within 0 to 359, and the same package gets the same colour
    // again.
    return {package, name, iconPng(QColor::fromHsv(int(qHash(package) % 360), 160, 200))};
}

QString ServiceApps::listText(const QString& deviceId) const
{
    QJsonArray items;
    // Base64 contains no "|", so the last separator is still the one before the icon; an app
    // without an icon ends in "|".
    for (const App& app : apps(deviceId))
        items.append(QString(app.package + QLatin1Char('|') + app.name + QLatin1Char('|') + QString::fromLatin1(app.icon.toBase64())));
    return QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact));
}

void ServiceApps::setApps(const QString& deviceId, const QList<App>& apps)
{
    QMutexLocker lock(&m_mutex);
    m_changed.insert(deviceId, apps);
}

void ServiceApps::setListSwitches(const ListSwitches& switches)
{
    QMutexLocker lock(&m_mutex);
    m_switches = switches;
}

ServiceApps::ListSwitches ServiceApps::listSwitches() const
{
    QMutexLocker lock(&m_mutex);
    return m_switches;
}
