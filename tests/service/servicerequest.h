#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

// One request as it arrived at the test service.
struct ServiceRequest {
    QByteArray method;
    QString path;  // decoded, without the query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;  // as sent, in order
    QByteArray body;
    QList<QPair<QString, QString>> form;  // body read as x-www-form-urlencoded, in order
    bool tls = false;
    quint16 peerPort = 0; // the client's port: the requests of one connection share it
    bool tokenValid = false;
    qint64 timeUs = 0; // arrival, µs since the epoch

    QByteArray header(const QByteArray& name) const;  // case-insensitive
    QString field(const QString& key) const;          // first form field with that key
    QStringList fields(const QString& key) const;     // every form field with that key, in order
};
