#pragma once
// The service calls behind the device groups and a device's number and name: synchronous form POSTs (bodies
// from tokenFormBody) to BASE_URL. Blocking for up to their time-out: call them from a worker thread. Group ids
// travel as decimal text; "0" means no group. On failure `message` holds the service's text, or noAnswerText()
// when it gave none.

#include <QString>
#include <QStringList>

// What a failed call says when the service sent no text (time-out, empty or non-JSON reply).
QString noAnswerText();

// Success when "message" is "创建成功"; `id` is then data.ID.
bool apiAddGroup(const QString& name, int* id, QString* message);
// Success when "data" is "修改成功".
bool apiUpdateGroup(const QString& groupId, const QString& newName, QString* message);
// Success when "data" is "删除成功".
bool apiDeleteGroup(const QString& groupId, QString* message);
// One "devicesID[]" field per device; none for an empty list. Success when "data" is "修改成功".
bool apiChangeDevicesGroup(const QString& groupId, const QStringList& deviceIds, QString* message);
// The device's name (may be empty) and order number. Success when "message" is "修改成功".
bool apiChangeDevicesName(const QString& deviceId, const QString& name, int ordinalNumber, QString* message);
