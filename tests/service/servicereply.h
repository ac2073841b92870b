#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

struct ServiceReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";

    // The envelope every API answer of the real backend uses: {"message": ..., "data": ...}.
    static ServiceReply json(const QString& message, const QJsonValue& data);
};
