/*
 * Fetches the connection text of a cloud phone and reports screen casts to the service. A reply
 * goes through connectionFromReply, which reads it as JSON first and falls back to cutting the
 * values out of the raw text; both ways end in joinConnection, so a partial set of values gives an
 * empty text. The requests block their caller until the reply or the timeout, and
 * postDeviceScreenCast moves that wait to the device pool.
 */
#include "deviceservicecalls.h"

#include "devicepool.h"
#include "formbody.h"
#include "globals.h"
#include "httpapiclient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QThreadPool>
#include <QUuid>

namespace {

constexpr int connectInfoTimeoutMs = 3000;
constexpr int screenCastTimeoutMs = 2000;

// Made at the first call and kept until the process ends, so reports of both types carry the same
// id, and the next program start gets a new one.
QString screenCastClientId()
{
    static const QString id = QUuid::createUuid().toString();
    return id;
}

QString joinConnection(const QString& instanceCode, const QString& host, const QString& port, const QString& session)
{
    if (instanceCode.isEmpty() || host.isEmpty() || port.isEmpty() || session.isEmpty())
        return QString();
    return instanceCode + QLatin1Char(',') + host + QLatin1Char(',') + port + QLatin1Char(',') + session;
}

// A port sent as 5555 or as "5555" gives the same text. A missing or null value gives an empty
// one, which joinConnection rejects.
QString valueText(const QJsonValue& value)
{
    return value.isDouble() ? QString::number(value.toInt()) : value.toString();
}

QString fromJson(const QJsonObject& data)
{
    return joinConnection(valueText(data.value(QStringLiteral("instanceCode"))),
                          valueText(data.value(QStringLiteral("controlIp"))),
                          valueText(data.value(QStringLiteral("controlPort"))),
                          valueText(data.value(QStringLiteral("sessionId"))));
}

// Uses the first occurrence of the marker and is empty when either end is not found: marker
// "controlPort": and terminator } cut 5555 out of "controlPort":5555}.
QString between(const QString& text, const QString& marker, const QString& terminator)
{
    const int at = text.indexOf(marker);
    if (at < 0)
        return QString();
    const int from = at + marker.size();
    const int end = text.indexOf(terminator, from);
    return end < 0 ? QString() : text.mid(from, end - from);
}

// Expects no space around the colon: "sessionId":"abc" gives abc, while "sessionId": "abc" gives
// an empty text.
QString quotedValue(const QString& text, const QString& key)
{
    return between(text, QLatin1Char('"') + key + QStringLiteral("\":\""), QStringLiteral("\""));
}

// For replies that are not valid JSON: the values cut out of the text by their keys.
QString fromMarkers(const QString& text)
{
    return joinConnection(quotedValue(text, QStringLiteral("instanceCode")), quotedValue(text, QStringLiteral("controlIp")),
                          between(text, QStringLiteral("\"controlPort\":"), QStringLiteral("}")).trimmed(),
                          quotedValue(text, QStringLiteral("sessionId")));
}

} // namespace

QString connectionFromReply(const QString& reply)
{
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8());
    if (doc.isObject()) {
        // A missing "data" reads as an empty object, so such a reply also ends up in the text
        // search.
        const QString connection = fromJson(doc.object().value(QStringLiteral("data")).toObject());
        if (!connection.isEmpty())
            return connection;
    }
    // Not JSON, or the values are not where expected: the text search finds them wherever they stand.
    return fromMarkers(reply);
}

QString vendorTestConnection()
{
    static const QString builtIn = QStringLiteral(
        "INS-7C3A91E04B5D2F86,https://sandbox.vendor.invalid,orvantatester,"
        "3b8e1f0c9a2d4e6b7c5a0f1e2d3c4b5a-q8w2e4r6t1y3u5i7o9p0a2s4d6,"
        "9f8e7d6c5b4a39281706f5e4d3c2b1a0");
    return QSettings(QStringLiteral("set.ini"), QSettings::IniFormat)
        .value(QStringLiteral("vendorTestConnection"), builtIn)
        .toString();
}

// `out` is left untouched on NoUserUuid and is empty on Failed, so callers must go by the result.
// The partner credential is answered without a request or a user UUID.
ConnectInfoResult fetchVendorConnectInfo(const QString& serverToken, QString& out)
{
    if (serverToken == partnerCredential()) {
        out = vendorTestConnection();
        return ConnectInfoResult::Ok;
    }
    const QString uuid = userInfo().UUID;
    if (uuid.isEmpty())
        return ConnectInfoResult::NoUserUuid;
    const QString url = BASE_URL_ALT + QStringLiteral("/api/davezaziv/getPhoneConnectInfo?")
        + QString::fromLatin1(formBody({{QStringLiteral("serverToken"), serverToken}, {QStringLiteral("uuid"), uuid}}));
    out = connectionFromReply(httpGetText(url, connectInfoTimeoutMs));
    return out.isEmpty() ? ConnectInfoResult::Failed : ConnectInfoResult::Ok;
}

// The result depends on the message text alone. DeviceReconnectState ignores it and judges
// `message` itself.
bool requestDeviceScreenCast(HttpApiClient* client, const QString& deviceId, QString& message, bool first)
{
    const QMap<QString, QString> fields{{QStringLiteral("device_id"), deviceId},
                                        {QStringLiteral("id"), screenCastClientId()},
                                        {QStringLiteral("type"), first ? QStringLiteral("1") : QStringLiteral("2")}};
    QJsonDocument reply;
    // Both answers are messages without "成功", which the client counts as a failed request; they are
    // answers all the same.
    client->request(QStringLiteral("/api/user/v2/DeviceScreenCast"), fields, reply, message, screenCastTimeoutMs);
    return message.contains(QStringLiteral("可以重连")) || message.contains(QStringLiteral("设备正在投屏"));
}

void postDeviceScreenCast(const QString& deviceId)
{
    // The id is captured by value because the task may run after the caller's string is gone.
    devicePool()->start([deviceId] {
        QString message;
        requestDeviceScreenCast(HttpApiClient::instance(), deviceId, message, true);
    });
}
