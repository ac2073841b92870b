/*
 * Builds the two common kinds of reply, a compact JSON envelope and a redirect with an empty body,
 * leaving all other fields at their defaults.
 */
#include "servicereply.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

ServiceReply ServiceReply::json(const QString& message, const QJsonValue& data, const QJsonObject& extra)
{
    // Starts from the extra members, so "message" and "data" win over members of the same name.
    QJsonObject envelope = extra;
    envelope.insert(QStringLiteral("message"), message);
    envelope.insert(QStringLiteral("data"), data);
    ServiceReply reply;
    reply.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    return reply;
}

ServiceReply ServiceReply::redirect(const QString& location, int status)
{
    ServiceReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.headers.append({"Location", QUrl(location).toEncoded()});
    return reply;
}
