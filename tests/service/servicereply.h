#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

struct ServiceReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json; charset=utf-8";
    // Sent after Content-Type and Content-Length, e.g. Location. "= {}" keeps replies brace-initialized up to
    // contentType free of missing-initializer warnings.
    QList<QPair<QByteArray, QByteArray>> headers = {};
    // Content-Length always announces the whole body, so sending fewer bytes makes a cut-off download.
    // -1: the whole body.
    int sentBytes = -1;
    // After the sent bytes the connection is closed, or held open with nothing more (a stalled download).
    bool holdOpen = false;
    // 0: all at once; otherwise the body trickles out at about this rate, so a progress bar has time to move.
    int bytesPerSecond = 0;
    // The body follows the headers this many ms later, the connection silent meanwhile (a reply that stalls and
    // recovers).
    int stallMs = 0;
    // The answer leaves no earlier than this many ms after the request arrived (a route's delay may be longer).
    int delayMs = 0;
    // The connection stays open for the client's next request (a client sending many requests in a row).
    bool keepAlive = false;

    // The envelope every API answer of the real backend uses: {"message": ..., "data": ...}, with the
    // members of `extra` beside them.
    static ServiceReply json(const QString& message, const QJsonValue& data, const QJsonObject& extra = {});
    static ServiceReply redirect(const QString& location, int status = 302);
};
