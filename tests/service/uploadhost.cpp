/*
 * Plays the receiving side of a multipart upload inside a test service: a client asks for hosts,
 * starts an upload, PUTs its parts, may list them, and completes. Part bytes are hashed as they
 * arrive and dropped, so an upload holds just a size and an MD5 for each stored part, and
 * completing it builds the object's hash from those. A separate plain PUT merely counts its bytes.
 * Uploads, planned faults and settings are shared under one mutex, which is released before the
 * token check, the stored hook or a body's answer runs.
 */
#include "uploadhost.h"

#include "servicebodyreader.h"
#include "servicereply.h"
#include "servicerequest.h"
#include "testservice.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QObject>
#include <QRandomGenerator>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace {

ServiceReply jsonReply(const QJsonObject& object, int status = 200)
{
    ServiceReply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    reply.keepAlive = true; // the kit sends its parts over one connection
    return reply;
}

ServiceReply errorReply(int status, const QString& text)
{
    return jsonReply({{QStringLiteral("error"), text}}, status);
}

// Gives a null string when the header doesn't begin with "UpToken ", whose eight characters are
// cut off here; tokenTaken refuses an empty token, so the callers need no check of their own.
QString tokenOf(const ServiceRequest& request)
{
    const QByteArray authorization = request.header("Authorization");
    return authorization.startsWith("UpToken ") ? QString::fromUtf8(authorization.mid(8)) : QString();
}

// A body that isn't a JSON object gives an empty object, so its fields read as their defaults and
// the callers' range checks refuse it.
QJsonObject bodyObject(const ServiceRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Rounds up: size 10 with part size 4 gives (10 + 3) / 4 = 3 parts, and size 0 gives none. The
// part size must be above zero, which start() ensures.
qint64 partCount(qint64 size, qint64 partSize)
{
    return (size + partSize - 1) / partSize;
}

// Numbers count from 1, and the last part takes what is left: for size 10 and part size 4, part 3
// has min(4, 10 - 8) = 2 bytes. The number must lie within partCount.
qint64 partLength(qint64 size, qint64 partSize, int number)
{
    return qMin(partSize, size - (number - 1) * partSize);
}

// Reads a refused body to its end, keeping nothing, then gives the refusal.
class DiscardingReader : public ServiceBodyReader {
public:
    explicit DiscardingReader(ServiceReply reply) : m_reply(std::move(reply)) {}
    Step take(const char*, qint64) override { return Step::More; }
    void finish(QObject*, Answer answer) override { answer(m_reply); }

private:
    ServiceReply m_reply;
};

// An MD5 computed on a thread of its own from pieces handed over in order, so the service thread only
// receives, and never waits for the hash. At most one part's bytes wait in it.
class BackgroundMd5 {
public:
    using Done = std::function<void(const QByteArray& md5)>;

    BackgroundMd5() : m_thread([this] { run(); }) {}

    // Waits for the hashing thread; `context` of resultLater is still alive here (see HttpConnection).
    ~BackgroundMd5() { stop(); }

    void add(const char* data, qint64 size)
    {
        // An append begins below handOverBytes, so this room is enough as long as later blocks are
        // no larger than the first.
        if (m_pending.isEmpty())
            m_pending.reserve(handOverBytes + int(size)); // one copy of each byte, none as the piece grows
        m_pending.append(data, int(size));
        if (m_pending.size() >= handOverBytes)
            handOver();
    }

    // The MD5 of everything added goes to `done` on `context`'s thread once the last piece is hashed.
    void resultLater(QObject* context, Done done)
    {
        // Takes the mutex itself, so it has to come before the lock below. The last piece may be
        // empty, which leaves the hash unchanged.
        handOver();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_context = context;
        m_done = std::move(done);
        // Set under the same lock as m_done, so the thread can't leave its loop without seeing the
        // callback. Nothing may be added after this, as the thread ends once the queue is empty.
        m_stopping = true;
        m_wake.notify_one();
    }

private:
    static constexpr int handOverBytes = 1024 * 1024;

    void handOver()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The exchange leaves m_pending empty, so the next add() reserves a fresh buffer. The
        // mutex guards the queue; m_pending itself is touched only on the caller's side.
        m_queue.push_back(std::exchange(m_pending, QByteArray()));
        m_wake.notify_one();
    }

    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_wake.notify_one();
        }
        // The lock is gone by now: the thread needs the mutex to wake from its wait, so joining
        // while holding it would deadlock.
        m_thread.join();
    }

    // Hashes everything handed over, also after the stop, then hands the result on when asked for it.
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The condition is tested before sleeping, so a piece queued or a stop asked for
            // before the thread got here isn't missed.
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // An empty queue after the wait can only mean a stop, so pieces still queued are
            // hashed first.
            if (m_queue.empty())
                break;
            const QByteArray piece = std::move(m_queue.front());
            m_queue.pop_front();
            // Hashing runs unlocked so that handOver() needn't wait for it; m_hash is used by this
            // thread alone.
            lock.unlock();
            m_hash.addData(piece);
            lock.lock();
        }
        // The callback and the digest are copied into the queued call, so it doesn't reach back
        // into this object. After a plain stop() m_done is empty and no result is sent.
        if (m_done)
            QMetaObject::invokeMethod(m_context, [done = m_done, md5 = m_hash.result()] { done(md5); },
                                      Qt::QueuedConnection);
    }

    QByteArray m_pending;
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    bool m_stopping = false;
    QObject* m_context = nullptr;
    Done m_done;
    // Declared last because members are built in order: run() starts at once and uses all the
    // others.
    std::thread m_thread;
};

} // namespace

// One part: its MD5 computed as the bytes pass, the bytes themselves dropped.
class UploadHost::PartReader : public ServiceBodyReader {
public:
    PartReader(UploadHost& host, QString uploadId, int number, qint64 length, QByteArray expectedMd5,
               std::optional<PartFault> fault)
        : m_host(host), m_uploadId(std::move(uploadId)), m_number(number), m_length(length)
        , m_expectedMd5(std::move(expectedMd5)), m_fault(fault)
    {
    }

    Step take(const char* data, qint64 size) override
    {
        m_md5.add(data, size);
        m_received += size;
        // Stall and Drop strike once half the part has arrived: with a length of 100 and blocks of
        // 30, the first block gives 60 < 100 and goes on, the second gives 120 and triggers. Fail
        // lets the whole body through and is answered in finish().
        if (m_received * 2 < m_length || !m_fault || m_fault == PartFault::Fail)
            return Step::More;
        return m_fault == PartFault::Stall ? Step::Stall : Step::Drop;
    }

    // The reader lives until `answer` has run or `context` has gone.
    void finish(QObject* context, Answer answer) override
    {
        // The part isn't stored, so a listing doesn't show it and complete() reports it missing
        // until it is sent again.
        if (m_fault == PartFault::Fail) {
            answer(errorReply(500, QStringLiteral("part failed")));
            return;
        }
        m_md5.resultLater(context, [this, answer](const QByteArray& md5) {
            // Without a Content-MD5 header there is nothing to compare, and the part is taken as
            // received.
            if (!m_expectedMd5.isEmpty() && md5 != m_expectedMd5) {
                answer(errorReply(400, QStringLiteral("BadDigest")));
                return;
            }
            // Stored before the answer goes out, so a client that completes right after the last
            // reply finds the part.
            m_host.storePart(m_uploadId, m_number, Part{m_received, md5});
            answer(jsonReply({{QStringLiteral("md5"), QString::fromLatin1(md5.toHex())}}));
        });
    }

private:
    UploadHost& m_host;
    const QString m_uploadId;
    const int m_number;
    const qint64 m_length;
    const QByteArray m_expectedMd5;
    const std::optional<PartFault> m_fault;
    BackgroundMd5 m_md5;
    qint64 m_received = 0;
};

// Adds its total to the host only in finish(), so a body that breaks off midway doesn't show in
// plainBytes().
class UploadHost::CountingReader : public ServiceBodyReader {
public:
    explicit CountingReader(UploadHost& host) : m_host(host) {}

    Step take(const char*, qint64 size) override
    {
        m_received += size;
        return Step::More;
    }

    void finish(QObject*, Answer answer) override
    {
        QMutexLocker lock(&m_host.m_mutex);
        m_host.m_plainBytes += m_received;
        lock.unlock();
        answer(jsonReply({{QStringLiteral("size"), double(m_received)}}));
    }

private:
    UploadHost& m_host;
    qint64 m_received = 0;
};

// The handlers keep `this`, so the host must live as long as the service may call them. Stream
// routes get the request head and return the reader that takes the body.
void UploadHost::install(TestService& service)
{
    // The service outlives its routes, and its address is only known once it has started.
    service.setRoute("GET", regionPath, [this, &service](const ServiceRequest& request) {
        return region(request, service.uploadBaseUrl());
    });
    service.setRoute("POST", uploadsPath, [this](const ServiceRequest& request) { return start(request); });
    service.setRoute("GET", partsPath, [this](const ServiceRequest& request) { return listParts(request); });
    service.setRoute("POST", completePath, [this](const ServiceRequest& request) { return complete(request); });
    service.setStreamRoute("PUT", partPath, [this](const ServiceRequest& head) { return openPart(head); });
    service.setStreamRoute("PUT", putPath, [this](const ServiceRequest& head) { return openPlain(head); });
}

// Keeps the order of the requests and repeats a part that was sent again, so retries can be seen.
// A missing or unreadable number shows as 0.
QList<int> UploadHost::partNumbers(const QList<ServiceRequest>& requests)
{
    QList<int> numbers;
    for (const ServiceRequest& request : requests) {
        if (request.path == partPath)
            numbers.append(request.query.queryItemValue(QStringLiteral("part")).toInt());
    }
    return numbers;
}

void UploadHost::setTokenCheck(TokenCheck check)
{
    QMutexLocker lock(&m_mutex);
    m_tokenCheck = std::move(check);
}

void UploadHost::setStoredHook(StoredHook hook)
{
    QMutexLocker lock(&m_mutex);
    m_storedHook = std::move(hook);
}

void UploadHost::setTokenRefused(bool refused)
{
    QMutexLocker lock(&m_mutex);
    m_tokenRefused = refused;
}

// Replaces any earlier plan for the part. With `times` 2 the next two accepted PUTs of it meet the
// fault and the third goes through; zero or less clears the plan.
void UploadHost::setPartFault(int part, PartFault fault, int times)
{
    QMutexLocker lock(&m_mutex);
    if (times > 0)
        m_faults.insert(part, FaultPlan{fault, times});
    else
        m_faults.remove(part);
}

// An empty list makes region() name the service's own address again.
void UploadHost::setAdvertisedHosts(const QStringList& hosts)
{
    QMutexLocker lock(&m_mutex);
    m_advertisedHosts = hosts;
}

// Uploads count from start() until complete() succeeds, so abandoned ones stay in the number.
int UploadHost::unfinishedUploads() const
{
    QMutexLocker lock(&m_mutex);
    return m_uploads.size();
}

qint64 UploadHost::plainBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_plainBytes;
}

// Locks the mutex itself, so callers run it before taking their own lock. With no check set, any
// non-empty token passes unless refusal is switched on.
bool UploadHost::tokenTaken(const QString& token) const
{
    QMutexLocker lock(&m_mutex);
    const TokenCheck check = m_tokenCheck;
    const bool refused = m_tokenRefused;
    lock.unlock(); // the check may look elsewhere in the service
    return !refused && !token.isEmpty() && (!check || check(token));
}

ServiceReply UploadHost::region(const ServiceRequest& request, const QString& ownHost) const
{
    if (!tokenTaken(tokenOf(request)))
        return errorReply(401, QStringLiteral("upload token refused"));
    QMutexLocker lock(&m_mutex);
    const QStringList hosts = m_advertisedHosts.isEmpty() ? QStringList{ownHost} : m_advertisedHosts;
    return jsonReply({{QStringLiteral("hosts"), QJsonArray::fromStringList(hosts)}});
}

ServiceReply UploadHost::start(const ServiceRequest& request)
{
    const QString token = tokenOf(request);
    if (!tokenTaken(token))
        return errorReply(401, QStringLiteral("upload token refused"));
    const QJsonObject body = bodyObject(request);
    // A missing size reads as -1 and is refused, while 0 is a valid empty object; a missing part
    // size reads as 0 and is refused.
    Upload upload{token, body.value(QStringLiteral("key")).toString(),
                  qint64(body.value(QStringLiteral("size")).toDouble(-1)),
                  qint64(body.value(QStringLiteral("partSize")).toDouble()), {}};
    if (upload.key.isEmpty() || upload.size < 0 || upload.partSize <= 0)
        return errorReply(400, QStringLiteral("key, size and part size needed"));
    const QString id = QString::number(QRandomGenerator::global()->generate64(), 16);
    QMutexLocker lock(&m_mutex);
    m_uploads.insert(id, upload);
    return jsonReply({{QStringLiteral("uploadId"), id}});
}

// Call with m_mutex held. The result points into m_uploads, so it holds only until the lock is
// released or the entry removed; on null, `refusal` has been filled.
const UploadHost::Upload* UploadHost::uploadLocked(const ServiceRequest& request, ServiceReply* refusal) const
{
    const auto it = m_uploads.constFind(request.query.queryItemValue(QStringLiteral("uploadId")));
    if (it == m_uploads.constEnd()) {
        *refusal = errorReply(404, QStringLiteral("no such upload"));
        return nullptr;
    }
    // The token must be the very one that started the upload; another valid one for the same key
    // is refused.
    if (it->token != tokenOf(request)) {
        *refusal = errorReply(403, QStringLiteral("the upload belongs to another token"));
        return nullptr;
    }
    return &*it;
}

ServiceReply UploadHost::listParts(const ServiceRequest& request) const
{
    if (!tokenTaken(tokenOf(request)))
        return errorReply(401, QStringLiteral("upload token refused"));
    QMutexLocker lock(&m_mutex);
    ServiceReply refusal;
    const Upload* upload = uploadLocked(request, &refusal);
    if (!upload)
        return refusal;
    QJsonArray parts;
    for (auto it = upload->parts.cbegin(); it != upload->parts.cend(); ++it) {
        parts.append(QJsonObject{{QStringLiteral("part"), it.key()},
                                 {QStringLiteral("size"), double(it->size)},
                                 {QStringLiteral("md5"), QString::fromLatin1(it->md5.toHex())}});
    }
    return jsonReply({{QStringLiteral("parts"), parts}});
}

ServiceReply UploadHost::complete(const ServiceRequest& request)
{
    if (!tokenTaken(tokenOf(request)))
        return errorReply(401, QStringLiteral("upload token refused"));
    QMutexLocker lock(&m_mutex);
    ServiceReply refusal;
    const Upload* upload = uploadLocked(request, &refusal);
    if (!upload)
        return refusal;
    const qint64 count = partCount(upload->size, upload->partSize);
    // The object's hash: MD5 over the parts' MD5s in order, then the part count.
    QCryptographicHash digests(QCryptographicHash::Md5);
    // Looks the parts up by number, so the order in which they arrived doesn't affect the hash.
    // The raw digests go in, not their hex form.
    for (int number = 1; number <= count; ++number) {
        const auto part = upload->parts.constFind(number);
        if (part == upload->parts.cend())
            return errorReply(400, QStringLiteral("part %1 missing").arg(number));
        digests.addData(part->md5);
    }
    // The client states how many parts it sent, such as 3 for size 10 and part size 4. A refusal
    // here or above leaves the upload in place, so it can be completed later.
    if (bodyObject(request).value(QStringLiteral("parts")).toDouble() != double(count))
        return errorReply(400, QStringLiteral("the upload has %1 parts").arg(count));
    const QString hash = QString::fromLatin1(digests.result().toHex()) + QLatin1Char('-') + QString::number(count);
    // Removes the upload, after which `upload` no longer points to anything valid and `done` is
    // used instead. A second completion gets a 404.
    const Upload done = m_uploads.take(request.query.queryItemValue(QStringLiteral("uploadId")));
    const StoredHook hook = m_storedHook;
    // The hook is copied out and run unlocked, so it may call back into the host.
    lock.unlock();
    if (hook)
        hook(done.token, done.key, hash, done.size);
    return jsonReply({{QStringLiteral("key"), done.key}, {QStringLiteral("hash"), hash}});
}

// Decides from the head alone. Each refusal goes through a DiscardingReader, so the client can
// send its whole body before it reads the error.
std::unique_ptr<ServiceBodyReader> UploadHost::openPart(const ServiceRequest& head)
{
    if (!tokenTaken(tokenOf(head)))
        return std::make_unique<DiscardingReader>(errorReply(401, QStringLiteral("upload token refused")));
    QMutexLocker lock(&m_mutex);
    ServiceReply refusal;
    const Upload* upload = uploadLocked(head, &refusal);
    if (!upload)
        return std::make_unique<DiscardingReader>(refusal);
    const int number = head.query.queryItemValue(QStringLiteral("part")).toInt();
    // A missing or unreadable number reads as 0 and is refused; an upload of size 0 accepts no
    // part at all.
    if (number < 1 || number > partCount(upload->size, upload->partSize))
        return std::make_unique<DiscardingReader>(errorReply(400, QStringLiteral("no such part")));
    const qint64 length = partLength(upload->size, upload->partSize, number);
    if (head.header("Content-Length").toLongLong() != length)
        return std::make_unique<DiscardingReader>(errorReply(400, QStringLiteral("wrong part size")));
    // The fault is taken only here, after every check, so a refused request doesn't use one up.
    return std::make_unique<PartReader>(*this, head.query.queryItemValue(QStringLiteral("uploadId")), number, length,
                                        QByteArray::fromBase64(head.header("Content-MD5")), takeFaultLocked(number));
}

std::unique_ptr<ServiceBodyReader> UploadHost::openPlain(const ServiceRequest& head)
{
    if (!tokenTaken(tokenOf(head)))
        return std::make_unique<DiscardingReader>(errorReply(401, QStringLiteral("upload token refused")));
    return std::make_unique<CountingReader>(*this);
}

// Sending a part again replaces the earlier entry. If the upload was completed while the part was
// still under way, there is nothing to store it in and it is dropped.
void UploadHost::storePart(const QString& uploadId, int number, const Part& part)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_uploads.find(uploadId);
    if (it != m_uploads.end())
        it->parts.insert(number, part);
}

// Call with m_mutex held. Uses up one planned fault: with `times` 2 the first call leaves 1, the
// second reaches 0 and erases the plan, and the third finds none. setPartFault stores only
// positive counts, so the countdown meets 0 exactly.
std::optional<UploadHost::PartFault> UploadHost::takeFaultLocked(int part)
{
    const auto it = m_faults.find(part);
    if (it == m_faults.end())
        return std::nullopt;
    const PartFault fault = it->fault;
    if (--it->times == 0)
        m_faults.erase(it);
    return fault;
}
