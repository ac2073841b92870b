#pragma once
// Service calls on whole phones: app operations, new device, factory reset, reboot and screenshot addresses.
// Each makes one request through the client (a reset is never repeated on a guess) and blocks its thread
// for the transfer; `message` receives the service's message or the error text to show.

#include "screenshoturlinfo.h"

#include <QList>
#include <QString>
#include <QStringList>

class HttpApiClient;

// `type`: 1 start, 2 stop, 3 uninstall, 4 clear the background. True only when "data" is "操作成功".
bool apiAppOps(HttpApiClient* client, QStringList deviceIds, QString type, QString pkg, QString& message);
// One request each; `message` is the service's message or the transport's error text.
bool apiDeviceNew(HttpApiClient* client, QStringList deviceIds, QString& message);
bool apiDeviceReset(HttpApiClient* client, QStringList deviceIds, QString& message);
// Asked again while it fails, three attempts in all.
bool apiDeviceRestart(HttpApiClient* client, QStringList deviceIds, QString& message);

// Empties `out` (deleting its records) and fills it with one record per answered id; the caller owns and
// deletes them. With `useCache`, still-valid addresses of the same quality and kind are answered first and
// only the others fetched. False with `message` set when the service refused ("data"."msg"), the transfer
// failed or the reply was no JSON object; `out` then keeps the cached records.
bool apiGetScreenshotUrl(HttpApiClient* client, QStringList deviceIds, int full_quality, bool is_down,
                         QString& message, QList<ScreenshotUrlInfo*>& out, bool useCache);
