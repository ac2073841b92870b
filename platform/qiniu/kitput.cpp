// Region lookup and the multipart put.
#include "kithttp.h"
#include "storagekit.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace storagekit {
namespace {

using detail::HttpCall;

constexpr int64_t defaultPartSize = 4 * 1024 * 1024;
// Parts on their way at once, each on a connection and thread of its own: hashing a part takes about as long
// as sending it, and the host answers a part only once it has checked the part's digest. With three, each
// connection waited on its thread's hashing and on the host's answer for over half the time; six keep the
// wire busy meanwhile, with six parts in memory.
constexpr int partsInFlight = 6;

QJsonObject jsonOf(const std::string& reply)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply)).object();
}

std::string text(const QJsonObject& object, const char* name)
{
    return object.value(QLatin1String(name)).toString().toStdString();
}

// Upload ids go into addresses: letters, digits, '-' and '_' only.
bool idSafe(const std::string& id)
{
    for (const char c : id) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            return false;
    }
    return !id.empty();
}

struct PartDigest {
    std::string hex;
    std::string base64;
};

// What became of one part a sender took.
struct SentPart {
    KitError error;
    std::string md5; // hex; empty when MD5s are off
    std::vector<KitError> failedTries;
};

// A part's MD5, fed piece by piece as the part is read, while each piece is still in the cache. Off: no
// digest.
class PartMd5 {
public:
    explicit PartMd5(bool on) : m_context(on ? EVP_MD_CTX_new() : nullptr)
    {
        if (m_context)
            EVP_DigestInit_ex(m_context, EVP_md5(), nullptr);
    }
    ~PartMd5() { EVP_MD_CTX_free(m_context); }
    PartMd5(const PartMd5&) = delete;
    PartMd5& operator=(const PartMd5&) = delete;

    void add(const char* data, int64_t size)
    {
        if (m_context)
            EVP_DigestUpdate(m_context, data, size_t(size));
    }

    PartDigest digest()
    {
        if (!m_context)
            return {};
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, digest, &length);
        const QByteArray bytes(reinterpret_cast<const char*>(digest), int(length));
        return {bytes.toHex().toStdString(), bytes.toBase64().toStdString()};
    }

private:
    EVP_MD_CTX* m_context;
};

// One put: where it goes and how its requests are made.
class Upload {
public:
    Upload(const Client& client, const std::string& token, const std::string& key, const Reader& reader,
           int64_t size, const PutOptions& options)
        : m_client(client), m_token(token), m_key(key), m_reader(reader), m_size(size), m_options(options)
        , m_partSize(options.partSize > 0 ? options.partSize : defaultPartSize)
        , m_parts(int((size + m_partSize - 1) / m_partSize))
    {
    }

    KitError run(PutResult* result);

private:
    HttpCall call(const char* method, const std::string& path) const;
    KitError send(const HttpCall& request, QJsonObject* reply) const;
    KitError findHost();
    KitError resumeOrStart();
    KitError listParts(std::map<int, std::string>* onHost) const;
    KitError start();
    // ---- the parts, sent by up to partsInFlight threads and taken in part order on the calling thread ----
    KitError sendParts();
    void sender();
    int takePart();
    void putResult(int number, SentPart sent);
    KitError takeResult(int number);
    void stopSenders(std::vector<std::thread>& senders);
    SentPart sendPart(int number, std::vector<char>& buffer, detail::HttpSession& http);
    KitError readPart(int number, std::vector<char>& buffer, PartMd5& md5);
    KitError putPart(int number, const std::vector<char>& buffer, const PartDigest& digest,
                     detail::HttpSession& http) const;
    void notifyTries(int number, const SentPart& sent) const;

    KitError complete(PutResult* result);
    void partDone(int number, const std::string& md5);
    bool aborted() const { return m_options.abortCheck && m_options.abortCheck(); }
    int64_t partLength(int number) const { return std::min(m_partSize, m_size - (number - 1) * m_partSize); }

    const Client& m_client;
    const std::string& m_token;
    const std::string& m_key;
    const Reader& m_reader;
    const int64_t m_size;
    const PutOptions& m_options;
    const int64_t m_partSize;
    const int m_parts;
    std::string m_host;
    std::string m_uploadId;
    std::map<int, std::string> m_done; // parts the host has, with their MD5; calling thread only
    mutable detail::HttpSession m_http; // the requests other than parts

    std::vector<int> m_toSend; // the parts the host lacks, set before the senders start
    std::mutex m_partsMutex; // guards the three below
    std::condition_variable m_partSent;
    size_t m_taken = 0; // parts of m_toSend handed to senders
    bool m_stopping = false; // no sender takes another part
    std::map<int, SentPart> m_sent; // results the calling thread has not taken yet
    std::mutex m_readMutex; // the reader is called one call at a time
};

HttpCall Upload::call(const char* method, const std::string& path) const
{
    HttpCall request;
    request.method = method;
    request.url = m_host + path;
    request.uploadToken = m_token;
    request.abortCheck = m_options.abortCheck;
    return request;
}

KitError Upload::send(const HttpCall& request, QJsonObject* reply) const
{
    std::string body;
    KitError error = m_http.send(m_client, request, &body);
    if (error.ok() && reply) {
        *reply = jsonOf(body);
        if (reply->isEmpty())
            error = {codeReply, "unreadable reply"};
    }
    return error;
}

KitError Upload::findHost()
{
    if (!m_client.autoRegion)
        return {codeTransport, "no upload host"};
    m_host = m_client.regionUrl;
    QJsonObject reply;
    if (KitError error = send(call("GET", "/storage/v1/region"), &reply); !error.ok())
        return error;
    // An http host is refused by every request made to it.
    m_host = reply.value(QLatin1String("hosts")).toArray().first().toString().toStdString();
    return m_host.empty() ? KitError{codeReply, "no upload host"} : KitError{};
}

KitError Upload::listParts(std::map<int, std::string>* onHost) const
{
    QJsonObject reply;
    if (KitError error = send(call("GET", "/storage/v1/parts?uploadId=" + m_uploadId), &reply); !error.ok())
        return error;
    for (const QJsonValue& value : reply.value(QLatin1String("parts")).toArray()) {
        const QJsonObject part = value.toObject();
        const int number = part.value(QLatin1String("part")).toInt();
        if (number >= 1 && number <= m_parts && part.value(QLatin1String("size")).toDouble() == partLength(number))
            (*onHost)[number] = text(part, "md5");
    }
    return {};
}

// Parts count as done when the host has them and the record knows them with the same digest.
KitError Upload::resumeOrStart()
{
    UploadRecord* record = m_options.record;
    if (record && idSafe(record->uploadId) && record->partSize == m_partSize) {
        m_uploadId = record->uploadId;
        std::map<int, std::string> onHost;
        const KitError listed = listParts(&onHost);
        if (listed.code == codeAborted)
            return listed;
        if (listed.ok()) {
            for (const auto& [number, md5] : record->partsDone) {
                const auto host = onHost.find(number);
                if (host != onHost.end() && (md5.empty() || md5 == host->second))
                    m_done[number] = md5;
            }
            record->partsDone = m_done;
            return {};
        }
    }
    return start();
}

KitError Upload::start()
{
    const QJsonObject request{{QStringLiteral("key"), QString::fromStdString(m_key)},
                              {QStringLiteral("size"), double(m_size)},
                              {QStringLiteral("partSize"), double(m_partSize)}};
    const std::string body = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
    HttpCall init = call("POST", "/storage/v1/uploads");
    init.body = body.data();
    init.bodySize = int64_t(body.size());
    init.json = true;
    QJsonObject reply;
    if (KitError error = send(init, &reply); !error.ok())
        return error;
    m_uploadId = text(reply, "uploadId");
    if (!idSafe(m_uploadId))
        return {codeReply, "no upload id"};
    m_done.clear();
    if (UploadRecord* record = m_options.record) {
        record->uploadId = m_uploadId;
        record->partSize = m_partSize;
        record->partsDone.clear();
        if (m_options.recorder)
            recorderWrite(*m_options.recorder, *record); // without a record the put still goes on
    }
    return {};
}

KitError Upload::readPart(int number, std::vector<char>& buffer, PartMd5& md5)
{
    const int64_t offset = (number - 1) * m_partSize;
    const int64_t length = partLength(number);
    buffer.resize(size_t(length));
    for (int64_t got = 0; got < length;) {
        const int64_t piece = std::min(m_client.bufferSize, length - got);
        int64_t read = 0;
        {
            std::lock_guard<std::mutex> lock(m_readMutex);
            read = m_reader.readAt(m_reader.file, buffer.data() + got, piece, offset + got);
            if (read < 0)
                return {codeFile, std::string("read failed: ") + std::strerror(errno)};
        }
        if (read == 0)
            return {codeFile, "the file ended early"};
        md5.add(buffer.data() + got, read);
        got += read;
    }
    return {};
}

KitError Upload::putPart(int number, const std::vector<char>& buffer, const PartDigest& digest,
                         detail::HttpSession& http) const
{
    HttpCall put = call("PUT", "/storage/v1/part?uploadId=" + m_uploadId + "&part=" + std::to_string(number));
    put.body = buffer.data();
    put.bodySize = int64_t(buffer.size());
    put.contentMd5 = digest.base64;
    std::string reply;
    return http.send(m_client, put, &reply);
}

// Reads the part into `buffer`, hashes it and sends it, trying a failed send again unless it was stopped or
// refused for good.
SentPart Upload::sendPart(int number, std::vector<char>& buffer, detail::HttpSession& http)
{
    SentPart sent;
    if (aborted()) {
        sent.error = {codeAborted, "stopped"};
        return sent;
    }
    PartMd5 md5(m_options.partMd5 == 1);
    sent.error = readPart(number, buffer, md5);
    if (!sent.error.ok())
        return sent;
    const PartDigest digest = md5.digest();
    for (int attempt = 1; attempt <= std::max(1, m_options.tries); ++attempt) {
        sent.error = putPart(number, buffer, digest, http);
        if (sent.error.ok())
            break;
        sent.failedTries.push_back(sent.error);
        if (sent.error.code == codeAborted || (sent.error.code >= 400 && sent.error.code < 500))
            break;
    }
    sent.md5 = digest.hex;
    return sent;
}

// The next part the host lacks, 0 when none is left or the put stops.
int Upload::takePart()
{
    std::lock_guard<std::mutex> lock(m_partsMutex);
    return m_stopping || m_taken == m_toSend.size() ? 0 : m_toSend[m_taken++];
}

void Upload::putResult(int number, SentPart sent)
{
    std::lock_guard<std::mutex> lock(m_partsMutex);
    if (!sent.error.ok())
        m_stopping = true; // the put fails: no part is started any more
    m_sent.emplace(number, std::move(sent));
    m_partSent.notify_all();
}

// One part in memory per sender, its buffer kept from part to part.
void Upload::sender()
{
    detail::HttpSession http;
    std::vector<char> buffer;
    for (int number = takePart(); number != 0; number = takePart())
        putResult(number, sendPart(number, buffer, http));
}

void Upload::notifyTries(int number, const SentPart& sent) const
{
    if (m_options.partErrorNotify) {
        for (const KitError& error : sent.failedTries)
            m_options.partErrorNotify(number, error);
    }
}

// Waits for the part's result; a part the host has goes into the record.
KitError Upload::takeResult(int number)
{
    std::unique_lock<std::mutex> lock(m_partsMutex);
    m_partSent.wait(lock, [this, number] { return m_sent.count(number) != 0; });
    const SentPart sent = std::move(m_sent.at(number));
    m_sent.erase(number);
    lock.unlock();
    notifyTries(number, sent);
    if (sent.error.ok())
        partDone(number, sent.md5);
    return sent.error;
}

// Ends and joins the senders (a part on its way is finished or stopped by the abort check); the parts they
// finished beyond a failed one still go into the record, so a resume skips them.
void Upload::stopSenders(std::vector<std::thread>& senders)
{
    {
        std::lock_guard<std::mutex> lock(m_partsMutex);
        m_stopping = true;
    }
    for (std::thread& thread : senders)
        thread.join();
    for (auto& [number, sent] : m_sent) {
        notifyTries(number, sent);
        if (sent.error.ok())
            partDone(number, sent.md5);
    }
    m_sent.clear();
}

KitError Upload::sendParts()
{
    for (int number = 1; number <= m_parts; ++number) {
        if (m_done.count(number) == 0)
            m_toSend.push_back(number);
    }
    std::vector<std::thread> senders;
    for (size_t i = 0; i < std::min(size_t(partsInFlight), m_toSend.size()); ++i)
        senders.emplace_back([this] { sender(); });
    KitError error;
    for (int number = 1; number <= m_parts && error.ok(); ++number) {
        if (m_done.count(number) == 0)
            error = takeResult(number);
        if (error.ok() && m_options.partNotify)
            m_options.partNotify(number);
    }
    stopSenders(senders);
    return error;
}

void Upload::partDone(int number, const std::string& md5)
{
    m_done[number] = md5;
    if (UploadRecord* record = m_options.record) {
        record->partsDone[number] = md5;
        if (m_options.recorder)
            recorderWrite(*m_options.recorder, *record);
    }
}

KitError Upload::complete(PutResult* result)
{
    const std::string body = QJsonDocument(QJsonObject{{QStringLiteral("parts"), m_parts}})
                                 .toJson(QJsonDocument::Compact).toStdString();
    HttpCall done = call("POST", "/storage/v1/complete?uploadId=" + m_uploadId);
    done.body = body.data();
    done.bodySize = int64_t(body.size());
    done.json = true;
    QJsonObject reply;
    if (KitError error = send(done, &reply); !error.ok())
        return error;
    result->key = text(reply, "key");
    result->hash = text(reply, "hash");
    if (m_options.recorder && m_options.record)
        recorderRemove(*m_options.recorder, m_options.record->name);
    return {};
}

KitError Upload::run(PutResult* result)
{
    if (!detail::headerSafe(m_token))
        return {codeArgument, "the upload token cannot be sent"};
    if (!m_reader.readAt || m_size < 0)
        return {codeArgument, "no reader"};
    if (KitError error = findHost(); !error.ok())
        return error;
    if (KitError error = resumeOrStart(); !error.ok())
        return error;
    if (KitError error = sendParts(); !error.ok())
        return error;
    return complete(result);
}

} // namespace

KitError multipartPut(Client& client, const std::string& uploadToken, const std::string& key, const Reader& reader,
                      int64_t size, const PutOptions& options, PutResult* result)
{
    return Upload(client, uploadToken, key, reader, size, options).run(result);
}

} // namespace storagekit
