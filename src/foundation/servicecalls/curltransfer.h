#pragma once
// One libcurl transfer on a fresh easy handle, shared by the API client and the download helpers.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct CurlRequest {
    QString url;
    std::optional<QByteArray> postBody;   // POST when set, GET otherwise
    int timeoutMs = 10000;                // whole transfer; 0: no limit
    bool followRedirects = false;
    qint64 maxBytes = 4 * 1024 * 1024;    // a larger reply is cut off and reported as an error
    bool httpsOnly = false;               // refuses plain http, redirects included
    int connectTimeoutMs = 0;             // 0: libcurl's default
    // Gives up after this long without a byte either way, as a time-out; 0: never. (libcurl's low-speed limit
    // averages over several seconds: a reply silent after a request's upload outlasted it threefold.)
    int silenceMs = 0;
    bool failOnHttpError = false;         // a status of 400 or more ends the transfer before its body
    bool headersOnly = false;             // HEAD: the reply's headers, no body
    QList<QByteArray> headers{};          // sent besides libcurl's own, each "Name: value"
    QList<QByteArray> replyHeaders{};     // names of the reply's headers to hand back in CurlResult::headers
    // Without a sink: asked before the body's buffer grows to `capacity` bytes (the announced length at once
    // where the reply has one); false aborts the transfer.
    std::function<bool(qint64 capacity)> grow{};
    // Long downloads: the body goes to `sink` instead of memory (false aborts the transfer), and
    // `progress` hears (total, so far) with total 0 while unknown (false aborts as well).
    std::function<bool(const char* data, size_t size)> sink{};
    std::function<bool(qint64 total, qint64 now)> progress{};
};

struct CurlResult {
    int code = 0;              // CURLcode
    long status = 0;           // HTTP status when the transfer completed
    QByteArray body;
    QString error;             // empty on success
    bool tooLarge = false;
    qint64 announcedLength = -1; // the body's length the reply announced, also when ended early; -1: none
    QHash<QByteArray, QByteArray> headers; // those of CurlRequest::replyHeaders the reply had, by their name there

    bool ok() const { return error.isEmpty(); }
};

CurlResult curlTransfer(const CurlRequest& request);

// A handle kept across the transfers of one thread: a later transfer to the same host reuses the open
// connection, and every transfer reuses the CA store loaded once, instead of building both afresh.
// Verification stays as on a fresh handle. Use on one thread at a time.
class CurlSession {
public:
    CurlSession() = default;
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

private:
    friend CurlResult curlTransfer(const CurlRequest& request, CurlSession& session);
    void* handle = nullptr; // CURL*, made by the first transfer
};

CurlResult curlTransfer(const CurlRequest& request, CurlSession& session);

// As curlTransfer, but a TLS connect error (35) or a time-out (28) is repeated once over the same address.
CurlResult curlTransferRetrying(const CurlRequest& request);

// A short, token-free excerpt of a reply body for log lines and error texts.
QString replyExcerpt(const QByteArray& body);
