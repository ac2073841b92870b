#pragma once
// The service calls of the file-transfer tool: an upload token for a file, a push of an uploaded file to
// phones, the state of the push tasks; and the MD5 the token call carries. Blocking; run on pool threads.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class HttpApiClient;

// One push task as the service reports it.
struct UploadTaskInfo {
    QString taskId;
    QString padCode; // device id of the phone the task pushes to
    int taskStatus = 0; // 6 running, 7 delivered, 8 failed; anything else: not finished
    QString taskResult;
};

// Up to three attempts. `sizeLimitMiB` may carry a fraction; 0 when the service gave none.
bool requestUploadToken(HttpApiClient* client, const QString& name, const QByteArray& md5, bool& instantUpload,
                        QString& uploadToken, double& sizeLimitMiB, QString& message);

// Up to three attempts. The task ids are appended to `taskIds`.
bool requestUploadToMobile(HttpApiClient* client, const QString& name, const QStringList& deviceIds,
                           bool autoInstall, QStringList& taskIds, QString& message);

// One attempt; `results` is replaced only on success.
bool queryUploadTasks(HttpApiClient* client, const QStringList& taskIds, QList<UploadTaskInfo>& results,
                      QString& message);

// The 16-byte MD5 of the file, read in pieces.
bool fileMd5(const QString& path, QByteArray& md5);
