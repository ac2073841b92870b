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
#include <cstring>
#include <future>
#include <vector>

namespace storagekit {
namespace {

using detail::HttpCall;

constexpr int64_t defaultPartSize = 4 * 1024 * 1024;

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

struct PreparedPart {
    std::vector<char> bytes;
    PartDigest digest;
    KitError error;
};

PartDigest md5Of(const char* data, int64_t size)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data, size_t(size), digest, &length, EVP_md5(), nullptr);
    const QByteArray bytes(reinterpret_cast<const char*>(digest), int(length));
    return {bytes.toHex().toStdString(), bytes.toBase64().toStdString()};
}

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
    PreparedPart prepare(int number) const;
    std::future<PreparedPart> prepareLater(int number) const;
    int nextToSend(int after) const;
    KitError sendPart(int number, const PreparedPart& part);
    KitError readPart(int number, std::vector<char>& buffer) const;
    KitError putPart(int number, const std::vector<char>& buffer, const PartDigest& digest) const;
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
    std::map<int, std::string> m_done; // parts the host has, with their MD5
    mutable detail::HttpSession m_http;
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

KitError Upload::readPart(int number, std::vector<char>& buffer) const
{
    const int64_t offset = (number - 1) * m_partSize;
    const int64_t length = partLength(number);
    buffer.resize(size_t(length));
    for (int64_t got = 0; got < length;) {
        const int64_t piece = std::min(m_client.bufferSize, length - got);
        const int64_t read = m_reader.readAt(m_reader.file, buffer.data() + got, piece, offset + got);
        if (read < 0)
            return {codeFile, std::string("read failed: ") + std::strerror(errno)};
        if (read == 0)
            return {codeFile, "the file ended early"};
        got += read;
    }
    return {};
}

KitError Upload::putPart(int number, const std::vector<char>& buffer, const PartDigest& digest) const
{
    HttpCall put = call("PUT", "/storage/v1/part?uploadId=" + m_uploadId + "&part=" + std::to_string(number));
    put.body = buffer.data();
    put.bodySize = int64_t(buffer.size());
    put.contentMd5 = digest.base64;
    return send(put, nullptr);
}

PreparedPart Upload::prepare(int number) const
{
    PreparedPart part;
    part.error = readPart(number, part.bytes);
    if (part.error.ok() && m_options.partMd5 == 1)
        part.digest = md5Of(part.bytes.data(), int64_t(part.bytes.size()));
    return part;
}

// Read and hashed on a helper thread while the part before it is sent.
std::future<PreparedPart> Upload::prepareLater(int number) const
{
    if (number == 0)
        return {};
    return std::async(std::launch::async, [this, number] { return prepare(number); });
}

int Upload::nextToSend(int after) const
{
    for (int number = after + 1; number <= m_parts; ++number) {
        if (m_done.count(number) == 0)
            return number;
    }
    return 0;
}

// Tries a failed part again unless it was stopped or refused for good.
KitError Upload::sendPart(int number, const PreparedPart& part)
{
    if (aborted())
        return {codeAborted, "stopped"};
    if (!part.error.ok())
        return part.error;
    KitError error;
    for (int attempt = 1; attempt <= std::max(1, m_options.tries); ++attempt) {
        error = putPart(number, part.bytes, part.digest);
        if (error.ok())
            break;
        if (m_options.partErrorNotify)
            m_options.partErrorNotify(number, error);
        if (error.code == codeAborted || (error.code >= 400 && error.code < 500))
            break;
    }
    if (error.ok())
        partDone(number, part.digest.hex);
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
    // At most two parts in memory: the one being sent and the next one.
    std::future<PreparedPart> next = prepareLater(nextToSend(0));
    for (int number = 1; number <= m_parts; ++number) {
        if (m_done.count(number) == 0) {
            const PreparedPart part = next.get();
            next = prepareLater(nextToSend(number));
            if (KitError error = sendPart(number, part); !error.ok())
                return error; // the future waits for the next part's reading to end
        }
        if (m_options.partNotify)
            m_options.partNotify(number);
    }
    return complete(result);
}

} // namespace

KitError multipartPut(Client& client, const std::string& uploadToken, const std::string& key, const Reader& reader,
                      int64_t size, const PutOptions& options, PutResult* result)
{
    return Upload(client, uploadToken, key, reader, size, options).run(result);
}

} // namespace storagekit
