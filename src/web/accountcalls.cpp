/*
 * Builds the form POSTs for the account's configuration store and group list and turns each reply
 * into a success flag plus output values. Each call sends its fields through post, which blocks
 * until the reply or the timeout, and hands the text to replyObject, which parses it and fills the
 * caller's message. The callers differ in what they take for success: an empty message, one exact
 * message text, or the presence of an array.
 */
#include "accountcalls.h"

#include "formbody.h"
#include "globals.h"
#include "postform.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

constexpr int configTimeoutMs = 1000;

QString post(const QString& path, const FormFields& fields)
{
    return postForm(BASE_URL_ALT + path, tokenFormBody(fields), configTimeoutMs);
}

// The reply as a JSON object; an empty or non-JSON reply gives nullopt and an error text.
std::optional<QJsonObject> replyObject(const QString& path, const QString& reply, QString& message)
{
    if (reply.trimmed().isEmpty()) {
        message = QStringLiteral("服务器没有返回内容：") + path;
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply.toUtf8());
    if (!doc.isObject()) {
        message = QStringLiteral("解析 JSON 失败：") + path;
        return std::nullopt;
    }
    // A missing or non-string "message" becomes an empty string, which apiGetConfig takes as
    // success.
    message = doc.object().value(QLatin1String("message")).toString();
    return doc.object();
}

} // namespace

bool apiGetConfig(const QString& key, QString& value, QString& message)
{
    const QString path = QStringLiteral("/api/user/GetConfig");
    const auto object = replyObject(path, post(path, {{QStringLiteral("key[]"), key}}), message);
    // On failure `value` keeps what the caller had in it.
    if (!object || !message.isEmpty())
        return false;
    value = object->value(QLatin1String("data")).toObject().value(QLatin1String("ConfigValue")).toString();
    return true;
}

bool apiUpdateConfig(const QString& key, const QString& value, QString& message)
{
    const QString path = QStringLiteral("/api/user/UpdateConfig");
    const QString reply = post(path, {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
    qDebug().noquote() << "api_UpdateConfig" << redactToken(reply);
    // The order matters: replyObject fills `message` before the comparison reads it.
    return replyObject(path, reply, message) && message == QStringLiteral("更新成功");
}

bool apiGetGroupList(QStringList& ids, QStringList& names)
{
    ids.clear();
    names.clear();
    const QString path = QStringLiteral("/api/user/GetGroupList");
    QString message;
    const auto object = replyObject(path, post(path, {}), message);
    // A failed reply becomes a null value, so the array test below covers both kinds of failure.
    const QJsonValue data = object ? object->value(QLatin1String("data")) : QJsonValue();
    if (!data.isArray())
        return false;
    for (const QJsonValue& group : data.toArray()) {
        // Both lists grow together, so index i names one group: {"ID": 7, "GroupName": "A"} adds
        // "7" and "A". An ID that is not a JSON number turns into "0".
        ids << QString::number(group.toObject().value(QLatin1String("ID")).toInt());
        names << group.toObject().value(QLatin1String("GroupName")).toString();
    }
    return true;
}
