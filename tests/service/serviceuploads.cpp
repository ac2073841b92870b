/*
 * Plays the upload service in memory: a file becomes held through uploadToken() followed by
 * objectStored(), through an instant match of its MD5, or through markStored(), and can then be
 * pushed to devices. A push makes one task per listed device, and tasks move on when poll() asks
 * for them, not with time. m_mutex guards the tables here; poll() collects finished deliveries
 * under it and passes them to the device table and the app lists after letting it go.
 */
#include "serviceuploads.h"

#include "serviceapps.h"
#include "servicedevices.h"

#include <QMutexLocker>
#include <QRandomGenerator>

#include <algorithm>

namespace {

constexpr qint64 tokenLifetimeMs = 3600 * 1000;

// The 24 random bytes make 32 Base64 characters without padding, and the URL alphabet keeps '+'
// and '/' out of the token.
QString randomToken()
{
    quint32 words[6];
    QRandomGenerator::global()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isApk(const QString& name)
{
    return name.endsWith(QLatin1String(".apk"), Qt::CaseInsensitive);
}

} // namespace

ServiceUploads::ServiceUploads(ServiceDevices& devices, ServiceApps& apps)
    : m_devices(devices)
    , m_apps(apps)
{
}

void ServiceUploads::setSizeLimit(double mib)
{
    QMutexLocker lock(&m_mutex);
    m_sizeLimit = mib;
}

double ServiceUploads::sizeLimit() const
{
    QMutexLocker lock(&m_mutex);
    return m_sizeLimit;
}

ServiceUploads::Token ServiceUploads::uploadToken(const QString& name, const QString& md5)
{
    QMutexLocker lock(&m_mutex);
    // An empty MD5 is never looked up, so files without one do not match each other.
    const auto held = md5.isEmpty() ? m_byMd5.constEnd() : m_byMd5.constFind(md5);
    const bool instant = held != m_byMd5.constEnd();
    if (instant)
        m_stored.insert(name, *held); // the name now refers to the content held
    return Token{validTokenLocked(name, md5), instant};
}

void ServiceUploads::expireUploadTokens()
{
    QMutexLocker lock(&m_mutex);
    m_tokens.clear();
    m_tokenFor.clear();
}

bool ServiceUploads::isUploadToken(const QString& token) const
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_tokens.constFind(token);
    return found != m_tokens.constEnd() && !found->valid.hasExpired();
}

void ServiceUploads::objectStored(const QString& uploadToken, const QString& key, const QString& hash, qint64 size)
{
    QMutexLocker lock(&m_mutex);
    const auto found = m_tokens.constFind(uploadToken);
    // A token covers the one name it was handed out for.
    if (found == m_tokens.constEnd() || found->valid.hasExpired() || found->name != key)
        return;
    // The MD5 is the one named when the token was requested, not one derived from the stored
    // bytes. The token is not used up and stays valid until its time ends.
    storeLocked(key, StoredObject{found->md5, hash, size});
}

void ServiceUploads::markStored(const QString& name, const QString& md5)
{
    QMutexLocker lock(&m_mutex);
    storeLocked(name, StoredObject{md5, QString(), 0});
}

ServiceUploads::StoredObject ServiceUploads::storedObject(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    return m_stored.value(name);
}

QStringList ServiceUploads::storedNames() const
{
    QMutexLocker lock(&m_mutex);
    QStringList names;
    for (auto it = m_stored.cbegin(); it != m_stored.cend(); ++it) {
        if (it->size >= 0)
            names << it.key();
    }
    names.sort();
    return names;
}

void ServiceUploads::setMd5Pending(int times)
{
    QMutexLocker lock(&m_mutex);
    m_md5Pending = times;
}

void ServiceUploads::setPollsUntilDone(int polls)
{
    QMutexLocker lock(&m_mutex);
    m_pollsUntilDone = polls;
}

void ServiceUploads::setDeviceFailure(const QString& deviceId, const QString& taskResult)
{
    QMutexLocker lock(&m_mutex);
    m_failures.insert(deviceId, taskResult);
}

void ServiceUploads::clearDeviceFailures()
{
    QMutexLocker lock(&m_mutex);
    m_failures.clear();
}

void ServiceUploads::setHoldNewTasks(bool hold)
{
    QMutexLocker lock(&m_mutex);
    m_holdNew = hold;
}

// Leaves m_holdNew as it is, so tasks made later are still held while it is set. Polls made during
// the hold have counted, so a task polled often enough ends at its next poll.
void ServiceUploads::releaseHeldTasks()
{
    QMutexLocker lock(&m_mutex);
    for (Task& task : m_tasks)
        task.held = false;
}

ServiceUploads::Push ServiceUploads::push(const QString& name, const QStringList& deviceIds, bool autoInstall)
{
    QMutexLocker lock(&m_mutex);
    Push push;
    // All or nothing: one unknown device refuses the whole push before a task exists.
    push.refusal = refusalLocked(name, deviceIds);
    if (!push.refusal.isEmpty())
        return push;
    for (const QString& deviceId : deviceIds) {
        // The first id is "UT000001". A device listed twice gets two tasks.
        const QString taskId = QStringLiteral("UT%1").arg(++m_lastTask, 6, 10, QLatin1Char('0'));
        Task task;
        task.deviceId = deviceId;
        task.name = name;
        task.autoInstall = autoInstall;
        task.held = m_holdNew;
        m_tasks.insert(taskId, task);
        push.taskIds.append(taskId);
    }
    return push;
}

QList<ServiceUploads::TaskState> ServiceUploads::poll(const QStringList& taskIds)
{
    QList<TaskState> states;
    QList<Task> delivered;
    {
        QMutexLocker lock(&m_mutex);
        for (const QString& taskId : taskIds) {
            const auto found = m_tasks.find(taskId);
            if (found == m_tasks.end())
                continue;
            // True at most once for a task, so its file is delivered once. The task is copied
            // because the table must not be read after the lock is released.
            if (advanceLocked(*found))
                delivered.append(*found);
            states.append(TaskState{taskId, found->deviceId, found->status, found->result});
        }
    }
    // The device table and the app lists have locks of their own.
    for (const Task& task : delivered)
        deliver(task);
    return states;
}

QString ServiceUploads::validTokenLocked(const QString& name, const QString& md5)
{
    const QPair<QString, QString> file(name, md5);
    const QString current = m_tokenFor.value(file);
    // Reusing a token does not extend its hour.
    if (!current.isEmpty() && !m_tokens.value(current).valid.hasExpired())
        return current;
    m_tokens.remove(current);
    const QString token = randomToken();
    m_tokens.insert(token, TokenEntry{name, md5, QDeadlineTimer(tokenLifetimeMs)});
    m_tokenFor.insert(file, token);
    return token;
}

void ServiceUploads::storeLocked(const QString& name, const StoredObject& object)
{
    m_stored.insert(name, object);
    // The MD5 entry outlives the name's: when a name is stored again with other content, the
    // earlier MD5 still gives an instant upload.
    if (!object.md5.isEmpty())
        m_byMd5.insert(object.md5, object);
}

bool ServiceUploads::advanceLocked(Task& task)
{
    if (task.status != 6)
        return false; // ended already; it keeps its end
    ++task.polls;
    // With m_pollsUntilDone at 1, the first poll compares 1 <= 1 and the task stays at 6; the
    // second compares 2 <= 1 and it ends.
    if (task.held || task.polls <= m_pollsUntilDone)
        return false;
    // Looked up when the task ends, not when it is pushed, so a failure set while it runs still
    // applies.
    const auto failure = m_failures.constFind(task.deviceId);
    if (failure == m_failures.constEnd()) {
        task.status = 7;
        return true;
    }
    task.status = 8;
    task.result = *failure;
    return false;
}

QString ServiceUploads::refusalLocked(const QString& name, const QStringList& deviceIds)
{
    // all_of is true for an empty list, hence the isEmpty() test. The table is asked while m_mutex
    // is held, so contains() must not call back into this class, which would deadlock.
    const bool devicesKnown = !deviceIds.isEmpty()
        && std::all_of(deviceIds.cbegin(), deviceIds.cend(), [this](const QString& id) { return m_devices.contains(id); });
    if (!devicesKnown)
        return QStringLiteral("设备不存在");
    if (!m_stored.contains(name))
        return QStringLiteral("文件不存在，请先上传");
    // Counts down only for pushes that passed both checks above: with 2 pending, two such pushes
    // are refused and the third is taken.
    if (m_md5Pending > 0) {
        --m_md5Pending;
        return QStringLiteral("文件MD5还在获取中");
    }
    return QString();
}

void ServiceUploads::deliver(const Task& task)
{
    // A device gone by now gets neither file nor app, though its task already reports 7.
    if (!m_devices.addReceivedFile(task.deviceId, task.name))
        return; // the row went meanwhile
    if (task.autoInstall && isApk(task.name))
        m_apps.install(task.deviceId, ServiceApps::appFromApk(task.name));
}
