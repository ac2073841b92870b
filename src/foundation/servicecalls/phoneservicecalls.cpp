#include "phoneservicecalls.h"

#include "httpapiclient.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// An address without its own expiry is served this long from the cache.
constexpr qint64 defaultValidityMs = 480000;

// "prefix[0", "prefix[1", ...: the client sends each as "prefix[]", in the order of the keys as strings, so
// twelve ids go as 0, 1, 10, 11, 2, ... 9 (a closing "]" in the key would sort 10 and 11 before 1).
void addIdFields(QMap<QString, QString>& fields, const QString& prefix, const QStringList& ids)
{
    for (int i = 0; i < ids.size(); ++i)
        fields.insert(prefix + QLatin1Char('[') + QString::number(i), ids.at(i));
}

// Repeated while it fails, `attempts` in all; message is the last attempt's.
bool postDeviceCommand(HttpApiClient* client, const QString& route, const QStringList& deviceIds, QString& message,
                       int attempts = 1)
{
    QMap<QString, QString> fields;
    addIdFields(fields, QStringLiteral("devicesID"), deviceIds);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        QJsonDocument reply;
        message.clear(); // a leftover "get" must never turn this POST into a token-less GET
        if (client->request(route, fields, reply, message, 3000))
            return true;
    }
    return false;
}

ScreenshotUrlInfo screenshotInfo(const QJsonObject& item)
{
    ScreenshotUrlInfo info;
    info.Device = item.value(QLatin1String("Device")).toString();
    info.TaskId = item.value(QLatin1String("TaskId")).toString();
    info.TaskStatus = item.value(QLatin1String("TaskStatus")).toInt();
    info.StatusDesc = item.value(QLatin1String("StatusDesc")).toString();
    info.Url = item.value(QLatin1String("Url")).toString();
    info.ExpireTime = qint64(item.value(QLatin1String("ExpireTime")).toDouble());
    return info;
}

} // namespace

bool apiAppOps(HttpApiClient* client, QStringList deviceIds, QString type, QString pkg, QString& message)
{
    QMap<QString, QString> fields;
    addIdFields(fields, QStringLiteral("device"), deviceIds);
    fields.insert(QStringLiteral("pkg_name"), pkg);
    fields.insert(QStringLiteral("type"), type);
    QJsonDocument reply;
    message.clear();
    if (!client->request(QStringLiteral("/api/assets/AppOps"), fields, reply, message, 30000))
        return false;
    const QJsonObject object = reply.object();
    message = object.value(QLatin1String("message")).toString();
    if (!message.isEmpty())
        return false; // success is told by "data" alone
    message = object.value(QLatin1String("data")).toString();
    return message == QStringLiteral("操作成功");
}

bool apiDeviceNew(HttpApiClient* client, QStringList deviceIds, QString& message)
{
    return postDeviceCommand(client, QStringLiteral("/api/davezaziv/DeviceNew"), deviceIds, message);
}

bool apiDeviceReset(HttpApiClient* client, QStringList deviceIds, QString& message)
{
    return postDeviceCommand(client, QStringLiteral("/api/davezaziv/DeviceRest"), deviceIds, message);
}

bool apiDeviceRestart(HttpApiClient* client, QStringList deviceIds, QString& message)
{
    // A reboot asked twice does no harm; a factory reset or a new model is asked once only.
    return postDeviceCommand(client, QStringLiteral("/api/davezaziv/DeviceRestart"), deviceIds, message, 3);
}

bool apiGetScreenshotUrl(HttpApiClient* client, QStringList deviceIds, int full_quality, bool is_down,
                         QString& message, QList<ScreenshotUrlInfo*>& out, bool useCache)
{
    std::lock_guard<std::mutex> lock(client->cacheMutex);
    qDeleteAll(out);
    out.clear();
    const qint64 now = client->screenshotClock();
    QStringList toFetch;
    for (const QString& id : deviceIds) {
        const auto cached = useCache ? client->screenshotCache.constFind(id) : client->screenshotCache.constEnd();
        if (cached != client->screenshotCache.constEnd() && cached->validUntil != 0 && cached->validUntil > now
            && cached->fullQuality == full_quality && cached->isDown == is_down) {
            out.append(new ScreenshotUrlInfo(cached->info));
            continue;
        }
        if (useCache)
            client->screenshotCache.remove(id);
        toFetch.append(id);
    }
    if (toFetch.isEmpty())
        return true;

    QMap<QString, QString> fields;
    addIdFields(fields, QStringLiteral("device_id"), toFetch);
    fields.insert(QStringLiteral("full_quality"), QString::number(full_quality));
    fields.insert(QStringLiteral("is_down"), is_down ? QStringLiteral("1") : QStringLiteral("0"));
    QJsonDocument reply;
    message.clear();
    client->request(QStringLiteral("/api/assets/GetScreenshotUrl"), fields, reply, message, 10000);
    if (!reply.isObject())
        return false; // the transfer failed or the reply was no object: message says which
    const QJsonValue data = reply.object().value(QLatin1String("data"));
    const QString refusal = data.toObject().value(QLatin1String("msg")).toString();
    if (!refusal.isEmpty()) {
        message = refusal;
        qDebug().noquote() << "GetScreenshotUrl :" << refusal;
        return false;
    }
    const qint64 storedAt = client->screenshotClock();
    for (const QJsonValue& item : data.toArray()) {
        const ScreenshotUrlInfo info = screenshotInfo(item.toObject());
        out.append(new ScreenshotUrlInfo(info));
        // Only a ready address is worth serving again: a task still running is asked for next time.
        if (useCache && info.TaskStatus == 1 && !info.Url.isEmpty()) {
            const qint64 validUntil = info.ExpireTime != 0 ? info.ExpireTime : storedAt + defaultValidityMs;
            client->screenshotCache.insert(info.Device, {full_quality, is_down, info, validUntil});
        }
    }
    return true;
}
