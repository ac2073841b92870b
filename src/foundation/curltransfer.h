#pragma once
// One libcurl transfer on a fresh easy handle, shared by the API client and the download helpers.

#include <QByteArray>
#include <QString>

#include <optional>

struct CurlRequest {
    QString url;
    std::optional<QByteArray> postBody;   // POST when set, GET otherwise
    int timeoutMs = 10000;
    bool followRedirects = false;
    qint64 maxBytes = 4 * 1024 * 1024;    // a larger reply is cut off and reported as an error
};

struct CurlResult {
    int code = 0;              // CURLcode
    long status = 0;           // HTTP status when the transfer completed
    QByteArray body;
    QString error;             // empty on success
    bool tooLarge = false;

    bool ok() const { return error.isEmpty(); }
};

CurlResult curlTransfer(const CurlRequest& request);

// As curlTransfer, but a TLS connect error (35) or a time-out (28) is repeated once over the same address.
CurlResult curlTransferRetrying(const CurlRequest& request);

// A short, token-free excerpt of a reply body for log lines and error texts.
QString replyExcerpt(const QByteArray& body);
