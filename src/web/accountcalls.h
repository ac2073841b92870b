#pragma once
// The account's configuration store and group list on the service: synchronous form POSTs with bodies from
// tokenFormBody, 1000 ms each. Blocking: call them from a worker thread.

#include <QString>
#include <QStringList>

// True when the reply is a JSON object whose "message" is empty; `value` is its data.ConfigValue. An empty or
// non-JSON reply is a failure with an error text in `message`.
bool apiGetConfig(const QString& key, QString& value, QString& message);
// True only when the reply's "message" is exactly "更新成功".
bool apiUpdateConfig(const QString& key, const QString& value, QString& message);
// False when the transfer failed, the reply is not JSON or it has no "data" array; the lists are cleared first.
bool apiGetGroupList(QStringList& ids, QStringList& names);
