#include "curltransfer.h"

#include "globals.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

struct Sink {
    QByteArray* body;
    const CurlRequest* request;
    CURL* curl;
    bool tooLarge = false;
};

// The body's next buffer for `needed` bytes: the announced length where it covers them, else twice the last.
qint64 capacityFor(const Sink& sink, qint64 needed)
{
    curl_off_t announced = -1;
    curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    const qint64 grown = announced >= needed ? qint64(announced) : std::max(needed, 2 * qint64(sink.body->capacity()));
    return std::min(grown, sink.request->maxBytes);
}

size_t appendToBody(const char* data, size_t size, size_t count, void* userData)
{
    auto* sink = static_cast<Sink*>(userData);
    const size_t bytes = size * count;
    if (sink->request->sink)
        return sink->request->sink(data, bytes) ? bytes : 0;
    const qint64 needed = sink->body->size() + qint64(bytes);
    if (needed > sink->request->maxBytes) {
        sink->tooLarge = true;
        return 0; // aborts the transfer with CURLE_WRITE_ERROR
    }
    if (needed > sink->body->capacity()) {
        const qint64 capacity = capacityFor(*sink, needed);
        if (sink->request->grow && !sink->request->grow(capacity))
            return 0;
        sink->body->reserve(int(capacity));
    }
    sink->body->append(data, int(bytes));
    return bytes;
}

curl_slist* headerList(const CurlRequest& request)
{
    curl_slist* list = nullptr;
    for (const QByteArray& header : request.headers)
        list = curl_slist_append(list, header.constData());
    return list;
}

void keepReplyHeaders(CURL* curl, const CurlRequest& request, CurlResult& result)
{
    for (const QByteArray& name : request.replyHeaders) {
        curl_header* header = nullptr;
        if (curl_easy_header(curl, name.constData(), 0, CURLH_HEADER, -1, &header) == CURLHE_OK)
            result.headers.insert(name, QByteArray(header->value));
    }
}

// The bytes a transfer has moved either way, and since when it has moved none.
struct Silence {
    explicit Silence(const CurlRequest* request)
        : request(request)
    {
        sinceMove.start();
    }

    const CurlRequest* request;
    curl_off_t moved = 0;
    QElapsedTimer sinceMove;
    bool ended = false; // the transfer was ended for its silence
};

bool outlastsSilence(Silence* silence, curl_off_t moved)
{
    if (moved != silence->moved) {
        silence->moved = moved;
        silence->sinceMove.restart();
    }
    const int limitMs = silence->request->silenceMs;
    silence->ended = limitMs > 0 && silence->sinceMove.elapsed() >= limitMs;
    return silence->ended;
}

int reportProgress(void* userData, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t sent)
{
    auto* silence = static_cast<Silence*>(userData);
    if (outlastsSilence(silence, now + sent))
        return 1;
    const CurlRequest* request = silence->request;
    return !request->progress || request->progress(qint64(total), qint64(now)) ? 0 : 1;
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyProgress(CURL* curl, const CurlRequest& request, Silence* silence)
{
    if (!request.progress && request.silenceMs <= 0)
        return;
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, silence);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

void applyOptions(CURL* curl, const CurlRequest& request, const QByteArray& url, Sink* sink, Silence* silence)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, request.httpsOnly ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    applyProgress(curl, request, silence);
    if (request.failOnHttpError)
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (request.headersOnly)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // A reply that announces more than the cap is refused before its body is read.
    if (!request.sink)
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, sink);
    if (request.postBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(request.postBody->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.postBody->constData());
    }
    if (request.followRedirects) {
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L); // libcurl's default follows a loop for ever
        // An https address never ends up fetched over plain http.
        const bool secure = request.httpsOnly || url.startsWith("https:");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    }
    // An extra CA (the local test service's): CAINFO replaces only the bundle file, the system's
    // certificate folder (libcurl's built-in CAPATH) stays trusted; verification always stays on.
    static const QByteArray extraCa = qgetenv("ORVANTA_CA_FILE");
    if (!extraCa.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, extraCa.constData());
}

// Queries carry tokens (login and server tokens): addresses are logged without them.
QString loggableUrl(const QString& url)
{
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

void logFailure(const QString& url, const QString& error)
{
    qDebug().noquote() << "curl_easy_perform() failed:" << loggableUrl(url) << "-" << error;
}

} // namespace

QString replyExcerpt(const QByteArray& body)
{
    constexpr int limit = 300;
    // Masked before the cut: a cut through the token would leave its first part unrecognised. Only the part
    // that can reach the excerpt is masked (at most 4 bytes a character, and a token starting before the limit
    // ends within 9 bytes a token character, its longest escaped form), so a large reply is never scanned whole.
    const int reach = 4 * limit + 9 * int(loginToken().size());
    const QString text = redactToken(QString::fromUtf8(body.left(reach)));
    return text.size() > limit || body.size() > reach ? text.left(limit) + QStringLiteral("…") : text;
}

CurlSession::~CurlSession()
{
    if (handle)
        curl_easy_cleanup(static_cast<CURL*>(handle));
}

CurlResult curlTransfer(const CurlRequest& request)
{
    CurlSession fresh;
    return curlTransfer(request, fresh);
}

CurlResult curlTransfer(const CurlRequest& request, CurlSession& session)
{
    initCurlOnce();
    CurlResult result;
    if (session.handle)
        curl_easy_reset(static_cast<CURL*>(session.handle)); // keeps the connections and the CA store
    else
        session.handle = curl_easy_init();
    CURL* curl = static_cast<CURL*>(session.handle);
    if (!curl) {
        result.code = CURLE_FAILED_INIT;
        result.error = QStringLiteral("无法创建网络连接");
        return result;
    }
    const QByteArray url = request.url.toUtf8();
    Sink sink{&result.body, &request, curl};
    Silence silence(&request);
    applyOptions(curl, request, url, &sink, &silence);
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(headerList(request), curl_slist_free_all);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    const CURLcode performed = curl_easy_perform(curl);
    // A transfer ended for its silence timed out: it is reported, and repeated, as any time-out.
    const CURLcode code = silence.ended ? CURLE_OPERATION_TIMEDOUT : performed;
    result.code = code;
    result.tooLarge = sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED;
    // Also of a transfer its sink or progress ended: the reply's headers announced it before its body.
    curl_off_t length = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
        result.announcedLength = qint64(length);
    if (code != CURLE_OK) {
        result.error = result.tooLarge ? QStringLiteral("回复内容过大") : QString::fromUtf8(curl_easy_strerror(code));
        logFailure(request.url, result.error);
    } else {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
        keepReplyHeaders(curl, request, result);
        // 304 answers a conditional request: the copy the caller has is current.
        if (result.status != 200 && result.status != 304)
            qDebug().noquote() << "curl response:" << result.status << "," << replyExcerpt(result.body);
    }
    return result;
}

CurlResult curlTransferRetrying(const CurlRequest& request)
{
    // A sink has taken the first attempt's bytes already; a repeat would append to them.
    Q_ASSERT(!request.sink);
    CurlResult first = curlTransfer(request);
    if (first.code != CURLE_SSL_CONNECT_ERROR && first.code != CURLE_OPERATION_TIMEDOUT)
        return first;
    return curlTransfer(request);
}
