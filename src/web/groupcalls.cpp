/*
 * Sends the group and device changes to the service and turns each reply into a bool and a text.
 * Each call builds its fields, post() sends them and parses the answer, and finish() compares one
 * reply field with the success text expected for that route. The calls differ in which field holds
 * the result and which the failure text, so these must be chosen per route.
 */
#include "groupcalls.h"

#include "formbody.h"
#include "globals.h"
#include "postform.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int addTimeoutMs = 5000;
constexpr int changeTimeoutMs = 1000;

struct Reply {
    QString text;
    QJsonObject object; // empty when the reply is not a JSON object
};

// Keeps the raw text beside the parsed object, as one caller logs it. A reply that does not parse
// leaves the object empty, which finish() treats as a failure.
Reply post(const QString& route, const FormFields& fields, int timeoutMs)
{
    Reply reply;
    reply.text = postForm(BASE_URL + route, tokenFormBody(fields), timeoutMs);
    reply.object = QJsonDocument::fromJson(reply.text.toUtf8()).object();
    return reply;
}

// A missing member and one that is not text both read as empty.
QString field(const Reply& reply, const char* name)
{
    return reply.object.value(QLatin1String(name)).toString();
}

// `success` compared with the reply's `resultField`; a failure hands on `failureField`, or the no-answer text.
bool finish(const Reply& reply, const char* resultField, const QString& success, const char* failureField,
            QString* message)
{
    // Success hangs on the exact wording: if the service changed its text, a change it had made
    // would be reported as failed.
    const bool ok = field(reply, resultField) == success;
    const QString text = field(reply, ok ? resultField : failureField);
    // On success the caller gets the success text itself. An empty failure text is replaced, so a
    // failed call does not leave the message blank.
    if (message)
        *message = ok || !text.isEmpty() ? text : noAnswerText();
    return ok;
}

} // namespace

QString noAnswerText()
{
    return QStringLiteral("服务器没有应答，请稍后再试");
}

bool apiAddGroup(const QString& name, int* id, QString* message)
{
    const Reply reply = post(QStringLiteral("/api/user/AddGroup"), {{QStringLiteral("name"), name}}, addTimeoutMs);
    const bool ok = finish(reply, "message", QStringLiteral("创建成功"), "message", message);
    // The id is written only on success; otherwise the caller's value stays. A reply without a
    // whole number in data.ID gives 0, the value that stands for no group.
    if (ok && id)
        *id = reply.object.value(QLatin1String("data")).toObject().value(QLatin1String("ID")).toInt();
    return ok;
}

bool apiUpdateGroup(const QString& groupId, const QString& newName, QString* message)
{
    const FormFields fields{{QStringLiteral("groupID"), groupId}, {QStringLiteral("newName"), newName}};
    const Reply reply = post(QStringLiteral("/api/user/UpdateGroup"), fields, changeTimeoutMs);
    // This route puts both the success text and the failure text in "data".
    return finish(reply, "data", QStringLiteral("修改成功"), "data", message);
}

bool apiDeleteGroup(const QString& groupId, QString* message)
{
    const Reply reply = post(QStringLiteral("/api/user/DeleteGroup"), {{QStringLiteral("groupID"), groupId}},
                             changeTimeoutMs);
    return finish(reply, "data", QStringLiteral("删除成功"), "data", message);
}

bool apiChangeDevicesGroup(const QString& groupId, const QStringList& deviceIds, QString* message)
{
    FormFields fields{{QStringLiteral("groupID"), groupId}};
    for (const QString& id : deviceIds)
        fields.append({QStringLiteral("devicesID[]"), id});
    const Reply reply = post(QStringLiteral("/api/user/ChangeDevicesGroup"), fields, changeTimeoutMs);
    // Logged before the result is judged, so that failed replies show up too.
    qDebug().noquote() << "ChangeDevicesGroup" << redactToken(reply.text);
    // Unlike the rename and delete calls, the failure text is taken from "message" while success
    // is read from "data".
    return finish(reply, "data", QStringLiteral("修改成功"), "message", message);
}

bool apiChangeDevicesName(const QString& deviceId, const QString& name, int ordinalNumber, QString* message)
{
    const FormFields fields{{QStringLiteral("devicesID"), deviceId},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("ordinalNumber"), QString::number(ordinalNumber)}};
    const Reply reply = post(QStringLiteral("/api/user/changeDevicesName"), fields, changeTimeoutMs);
    return finish(reply, "message", QStringLiteral("修改成功"), "message", message);
}
