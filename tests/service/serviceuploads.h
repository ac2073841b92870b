#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

class ServiceApps;
class ServiceDevices;

// The upload side of the service: upload tokens for files, the files it holds, push tasks that bring a held
// file to devices of the table, and the states those tasks report when polled. The service has one account,
// so a token is the same for the same name and MD5 while it is valid. All methods are thread-safe.
class ServiceUploads {
public:
    struct Token {
        QString token; // opaque random text
        bool instant = false; // the service holds a file with this MD5 already
    };
    struct StoredObject {
        QString md5;
        QString hash; // as the upload host derived it; empty for files marked by hand
        qint64 size = -1; // -1: not held; 0 for files marked by hand
    };
    // An empty refusal: the push was taken, one task per device in the order given.
    struct Push {
        QString refusal;
        QStringList taskIds;
    };
    struct TaskState {
        QString taskId;
        QString deviceId;
        int status = 6; // 6 running, 7 delivered, 8 failed
        QString result;
    };

    ServiceUploads(ServiceDevices& devices, ServiceApps& apps);
    ServiceUploads(const ServiceUploads&) = delete;
    ServiceUploads& operator=(const ServiceUploads&) = delete;

    // ---- upload tokens and held files
    // In MiB, may carry a fraction; 2048 at start.
    void setSizeLimit(double mib);
    double sizeLimit() const;
    // A token valid for an hour; an MD5 the service holds also makes the name a held file (instant upload).
    Token uploadToken(const QString& name, const QString& md5);
    // Every token handed out so far stops being valid.
    void expireUploadTokens();
    bool isUploadToken(const QString& token) const;
    // The upload host finished the object `key` under a valid token for that name: name and MD5 are held.
    void objectStored(const QString& uploadToken, const QString& key, const QString& hash, qint64 size);
    void markStored(const QString& name, const QString& md5);
    StoredObject storedObject(const QString& name) const;
    // The names of the held files, sorted (the cloud-disk page lists them).
    QStringList storedNames() const;

    // ---- push tasks
    // The next `times` pushes of a held file are answered "文件MD5还在获取中".
    void setMd5Pending(int times);
    // A task reports 6 for this many polls, then its end; 1 at start, 0 ends it at the first poll.
    void setPollsUntilDone(int polls);
    // Tasks of the device end in 8 with this result instead of 7.
    void setDeviceFailure(const QString& deviceId, const QString& taskResult);
    void clearDeviceFailures();
    // Tasks made while set report 6 until releaseHeldTasks().
    void setHoldNewTasks(bool hold);
    void releaseHeldTasks();
    Push push(const QString& name, const QStringList& deviceIds, bool autoInstall);
    // Ids the service does not know are left out. A task reaching 7 hands its file to the device, and with
    // auto-install an APK's app joins the device's app list.
    QList<TaskState> poll(const QStringList& taskIds);

private:
    struct TokenEntry {
        QString name;
        QString md5;
        QDeadlineTimer valid;
    };
    struct Task {
        QString deviceId;
        QString name;
        bool autoInstall = false;
        bool held = false;
        int polls = 0;
        int status = 6;
        QString result;
    };

    // The caller holds m_mutex.
    QString validTokenLocked(const QString& name, const QString& md5);
    void storeLocked(const QString& name, const StoredObject& object);
    // True when this poll ended the task with a delivery.
    bool advanceLocked(Task& task);
    QString refusalLocked(const QString& name, const QStringList& deviceIds);
    void deliver(const Task& task);

    ServiceDevices& m_devices;
    ServiceApps& m_apps;
    mutable QMutex m_mutex;
    double m_sizeLimit = 2048;
    QHash<QString, TokenEntry> m_tokens;             // by token
    QHash<QPair<QString, QString>, QString> m_tokenFor; // (name, MD5) -> token
    QHash<QString, StoredObject> m_stored;           // by name
    QHash<QString, StoredObject> m_byMd5;
    int m_md5Pending = 0;
    int m_pollsUntilDone = 1;
    QHash<QString, QString> m_failures; // device id -> task result
    bool m_holdNew = false;
    QHash<QString, Task> m_tasks;
    int m_lastTask = 0;
};
