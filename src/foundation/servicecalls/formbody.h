#pragma once
// application/x-www-form-urlencoded bodies: fields in the given order, keys and values percent-encoded;
// a key holding "[" is cut there and sent with literal "[]" (array fields).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

using FormFields = QList<QPair<QString, QString>>;

QByteArray formBody(const FormFields& fields);

// A body that begins with "token=" and the login token, followed by `fields`.
QByteArray tokenFormBody(const FormFields& fields = {});
