/*
 * Carries out one HTTP request at a time on a reusable libcurl handle and turns the outcome into a
 * KitError. HttpSession::send keeps a Transfer on its stack and gives its address to the
 * callbacks, which feed a PUT body, collect the reply and poll the abort check while
 * curl_easy_perform blocks. Afterwards answerOf reads the same Transfer to tell a requested stop
 * from a transport failure or an HTTP status. A session must not be used by two threads at once,
 * since its requests share the handle.
 */
#include "kithttp.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace storagekit::detail {
namespace {

// Bounds the memory a reply can take; keepReply ends the transfer beyond it.
constexpr size_t maxReplyBytes = 1024 * 1024;
constexpr long lowSpeedBytesPerSecond = 1024;

// The state of one request, shared by the callbacks. It owns neither the call nor the reply, so
// both must outlive curl_easy_perform.
struct Transfer {
    const HttpCall* call;
    int64_t sent = 0;
    std::string* reply;
    bool aborted = false;
};

size_t sendBody(char* buffer, size_t size, size_t count, void* data)
{
    auto* transfer = static_cast<Transfer*>(data);
    // With 10 bytes left and room for 16, 10 are copied; the next call finds 0 left and returns 0,
    // which libcurl takes as the end of the body.
    const int64_t left = transfer->call->bodySize - transfer->sent;
    const size_t bytes = size_t(std::min<int64_t>(left, int64_t(size * count)));
    std::memcpy(buffer, transfer->call->body + transfer->sent, bytes);
    transfer->sent += int64_t(bytes);
    return bytes;
}

// libcurl rewinds when it sends the request again on a fresh connection (a kept one had closed).
int rewindBody(void* data, curl_off_t offset, int origin)
{
    auto* transfer = static_cast<Transfer*>(data);
    if (origin != SEEK_SET || offset < 0 || offset > transfer->call->bodySize)
        return CURL_SEEKFUNC_CANTSEEK;
    // Moving the counter is enough, because the whole body stays in memory and sendBody copies
    // from this position.
    transfer->sent = int64_t(offset);
    return CURL_SEEKFUNC_OK;
}

size_t keepReply(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    // Taking fewer bytes than offered makes libcurl fail the transfer, which answerOf reports as
    // codeTransport.
    if (transfer->reply->size() + bytes > maxReplyBytes)
        return 0;
    transfer->reply->append(data, bytes);
    return bytes;
}

// libcurl calls this at least once a second, also while no byte moves.
int checkAbort(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    transfer->aborted = transfer->call->abortCheck && transfer->call->abortCheck();
    return transfer->aborted ? 1 : 0;
}

// The caller frees the list, and only after the transfer, since libcurl does not copy it.
curl_slist* headersOf(const HttpCall& call)
{
    curl_slist* headers = curl_slist_append(nullptr, ("Authorization: UpToken " + call.uploadToken).c_str());
    headers = curl_slist_append(headers, "Expect:"); // the body follows at once, no "100 Continue" round
    if (!call.contentMd5.empty())
        headers = curl_slist_append(headers, ("Content-MD5: " + call.contentMd5).c_str());
    if (call.json)
        headers = curl_slist_append(headers, "Content-Type: application/json");
    return headers;
}

void applyBody(CURL* curl, const HttpCall& call, Transfer* transfer)
{
    // CURLOPT_CUSTOMREQUEST changes only the method's name; these options make libcurl send a
    // body. Other methods, such as GET, go without one.
    if (std::strcmp(call.method, "PUT") == 0) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, sendBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, transfer);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, rewindBody);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, transfer);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(call.bodySize));
    } else if (std::strcmp(call.method, "POST") == 0) {
        // The explicit length keeps libcurl from measuring the body with strlen. It does not copy
        // the bytes, so they must stay valid until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(call.bodySize));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body ? call.body : "");
    }
}

void applySafety(CURL* curl, const Client& client)
{
    // https only, never redirected, the peer always verified; the test service's CA joins the system's.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* ca = std::getenv("ORVANTA_CA_FILE"); ca && *ca)
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
    // Without this, libcurl may use signals for time-outs, which does not suit a put that sends
    // from several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(client.connectTimeoutMs));
    // There is no limit on the total time: a large part may take long as long as it keeps moving.
    // With the default 30 seconds, only a rate below 1024 bytes/s for that long ends it.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(client.lowSpeedSeconds));
}

KitError answerOf(CURL* curl, CURLcode code, const Transfer& transfer)
{
    // Checked first, because a stop also makes libcurl return an error code, and as codeTransport
    // the part would be tried again.
    if (transfer.aborted)
        return {codeAborted, "stopped"};
    if (code != CURLE_OK)
        return {codeTransport, curl_easy_strerror(code)};
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 200)
        return {};
    // A body that is not a JSON object gives an empty text, so a 503 with an HTML page becomes
    // "HTTP 503".
    const QJsonObject reply = QJsonDocument::fromJson(QByteArray::fromStdString(*transfer.reply)).object();
    const std::string text = reply.value(QStringLiteral("error")).toString().toStdString();
    return {int(status), text.empty() ? "HTTP " + std::to_string(status) : text};
}

} // namespace

// Space, CR and LF fall outside the range, so the text cannot break up a header line. Empty text
// is refused too.
bool headerSafe(const std::string& text)
{
    for (const unsigned char c : text) {
        if (c < 0x21 || c > 0x7e)
            return false;
    }
    return !text.empty();
}

HttpSession::HttpSession()
    : m_curl(curl_easy_init())
{
}

HttpSession::~HttpSession()
{
    curl_easy_cleanup(m_curl);
}

// On an HTTP error *reply holds the error body, so callers must check the result before using it.
KitError HttpSession::send(const Client& client, const HttpCall& call, std::string* reply)
{
    reply->clear();
    CURL* curl = m_curl;
    if (!curl)
        return {codeTransport, "no libcurl handle"};
    // Every option is therefore set again below, and no pointer to an earlier call's Transfer
    // remains.
    curl_easy_reset(curl); // options only: the connection and TLS session stay
    Transfer transfer{&call, 0, reply};
    curl_slist* headers = headersOf(call);
    curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keepReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkAbort);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    applySafety(curl, client);
    applyBody(curl, call, &transfer);
    const CURLcode code = curl_easy_perform(curl);
    const KitError error = answerOf(curl, code, transfer);
    curl_slist_free_all(headers);
    return error;
}

} // namespace storagekit::detail
