#include "servicereply.h"

#include <QJsonDocument>
#include <QJsonObject>

ServiceReply ServiceReply::json(const QString& message, const QJsonValue& data)
{
    const QJsonObject envelope{{QStringLiteral("message"), message}, {QStringLiteral("data"), data}};
    ServiceReply reply;
    reply.body = QJsonDocument(envelope).toJson(QJsonDocument::Compact);
    return reply;
}
