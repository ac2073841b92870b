/*
 * Turns three service requests and a file hash into blocking functions that return false on
 * failure. Each request collects its form fields in a multimap, sends them through one shared
 * retry loop and picks its results out of the reply's JSON object. Results are written after
 * success alone, while the message is cleared before every attempt and may change either way.
 */
#include "uploadcalls.h"

#include "globals.h"
#include "httpapiclient.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiMap>

namespace {

const QString tokenPath = QStringLiteral("/api/upload/v2/GetUploadToken");
const QString pushPath = QStringLiteral("/api/upload/v2/UploadToMobile");
const QString taskPath = QStringLiteral("/api/upload/GetTaskInfo");

constexpr qint64 md5PieceBytes = 1024 * 1024;

// Repeated array fields: the client sends a key's values most recent first, so the last id leads.
void addArrayField(QMultiMap<QString, QString>& fields, const QString& key, const QStringList& values)
{
    // Inserting into a multimap keeps the earlier values of the same key, so duplicates stay and
    // an empty list adds no field at all.
    for (const QString& value : values)
        fields.insert(key, value);
}

// Each attempt starts with an empty message: the client reads it as its method, and only "" means POST.
// `failureLog` names the call in the log for each failed attempt; null logs nothing.
bool postAttempts(HttpApiClient* client, const QString& path, const QMultiMap<QString, QString>& fields,
                  int timeoutMs, int attempts, const char* failureLog, QJsonObject& reply, QString& message)
{
    // Attempts follow each other without a pause, so three that each run to a 10000 ms timeout
    // hold the calling thread for about 30 seconds. After the last failure the message is the one
    // that attempt left.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        message.clear();
        QJsonDocument document;
        if (client->request(path, fields, document, message, timeoutMs)) {
            reply = document.object();
            return true;
        }
        if (failureLog)
            qDebug().noquote() << failureLog << redactToken(message);
    }
    return false;
}

// Values of another JSON type are not converted: a numeric taskId gives an empty string, and a
// taskStatus sent as text gives 0, which counts as not finished.
UploadTaskInfo taskInfo(const QJsonObject& item)
{
    UploadTaskInfo info;
    info.padCode = item.value(QLatin1String("padCode")).toString();
    info.taskId = item.value(QLatin1String("taskId")).toString();
    info.taskStatus = item.value(QLatin1String("taskStatus")).toInt();
    info.taskResult = item.value(QLatin1String("taskResult")).toString();
    return info;
}

} // namespace

bool requestUploadToken(HttpApiClient* client, const QString& name, const QByteArray& md5, bool& instantUpload,
                        QString& uploadToken, double& sizeLimitMiB, QString& message)
{
    QMultiMap<QString, QString> fields;
    fields.insert(QStringLiteral("fileName"), name);
    fields.insert(QStringLiteral("md5"), QString::fromLatin1(md5.toHex()));
    // The service expects the login token once more among the call's own fields.
    fields.insert(QStringLiteral("token"), loginToken());
    QJsonObject reply;
    if (!postAttempts(client, tokenPath, fields, 10000, 3, nullptr, reply, message))
        return false;
    uploadToken = reply.value(QLatin1String("data")).toString();
    sizeLimitMiB = reply.value(QLatin1String("size_limit")).toDouble(0);
    instantUpload = reply.value(QLatin1String("can_instant_upload")).toBool(false);
    return true;
}

// The return value alone tells the outcome: after success the message carries the first task id,
// or nothing when the reply listed none.
bool requestUploadToMobile(HttpApiClient* client, const QString& name, const QStringList& deviceIds,
                           bool autoInstall, QStringList& taskIds, QString& message)
{
    QMultiMap<QString, QString> fields;
    fields.insert(QStringLiteral("fileName"), name);
    fields.insert(QStringLiteral("autoInstall"), autoInstall ? QStringLiteral("1") : QStringLiteral("2"));
    addArrayField(fields, QStringLiteral("devicesID[]"), deviceIds);
    QJsonObject reply;
    if (!postAttempts(client, pushPath, fields, 3000, 3, "UploadToMobile error:", reply, message))
        return false;
    const QJsonArray ids = reply.value(QLatin1String("data")).toArray();
    // Ids from earlier calls stay in the list, so a caller can gather the tasks of several pushes
    // in one list.
    for (const QJsonValue& id : ids)
        taskIds.append(id.toString());
    message = ids.isEmpty() ? QString() : ids.at(0).toString();
    return true;
}

bool queryUploadTasks(HttpApiClient* client, const QStringList& taskIds, QList<UploadTaskInfo>& results,
                      QString& message)
{
    QMultiMap<QString, QString> fields;
    addArrayField(fields, QStringLiteral("taskID[]"), taskIds);
    QJsonObject reply;
    if (!postAttempts(client, taskPath, fields, 3000, 1, nullptr, reply, message))
        return false;
    // Cleared only now, so a failed query leaves the caller's last results standing. A reply
    // without a data array still succeeds, with an empty list.
    results.clear();
    for (const QJsonValue& item : reply.value(QLatin1String("data")).toArray())
        results.append(taskInfo(item.toObject()));
    return true;
}

bool fileMd5(const QString& path, QByteArray& md5)
{
    QFile file(path);
    // Unbuffered: the pieces go straight from the file into the hash.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qDebug() << "Failed to open file.";
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray piece(int(md5PieceBytes), Qt::Uninitialized);
    qint64 got = 0;
    // read gives 0 at the end of the file and -1 on an error, and both end the loop. The check
    // after it keeps a half-read file from passing with the digest of its first part. An empty
    // file passes, with the MD5 of no data.
    while ((got = file.read(piece.data(), piece.size())) > 0)
        hash.addData(piece.constData(), int(got));
    if (got < 0) {
        qDebug() << "Failed to add data to hash.";
        return false;
    }
    md5 = hash.result();
    qDebug().noquote() << "MD5:" << md5.toHex();
    return true;
}
