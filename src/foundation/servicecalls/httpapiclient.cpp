/*
 * Sends calls to the service's API and turns each reply into true with the service's message or
 * false with an error text. request() chooses between a GET and a POST that carries the token,
 * sends it through get() or post(), which share one mutex, and leaves the verdict to
 * interpretReply(). The image and text helpers at the end run their transfers directly, outside
 * that mutex.
 */
#include "httpapiclient.h"

#include "formbody.h"
#include "globals.h"
#include "picturedecode.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonObject>

HttpApiClient* HttpApiClient::instance()
{
    static HttpApiClient* const client = new HttpApiClient; // lives until the process ends
    return client;
}

HttpApiClient::HttpApiClient()
    : screenshotClock(&QDateTime::currentMSecsSinceEpoch)
{
}

void HttpApiClient::setScreenshotClock(std::function<qint64()> clock)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    // An empty function brings the system clock back, since calling an empty std::function would
    // throw.
    screenshotClock = clock ? std::move(clock) : std::function<qint64()>(&QDateTime::currentMSecsSinceEpoch);
}

QByteArray HttpApiClient::buildQuery(const QMap<QString, QString>& params)
{
    FormFields fields;
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        fields.append({it.key(), it.value()});
    return tokenFormBody(fields);
}

CurlResult HttpApiClient::get(const QString& url, int timeoutMs)
{
    // Held until the transfer returns, so other callers queue here; their waiting is not part of
    // their timeoutMs.
    std::lock_guard<std::mutex> lock(requestMutex);
    return curlTransfer({url, std::nullopt, timeoutMs});
}

CurlResult HttpApiClient::post(const QString& url, const QByteArray& body, int timeoutMs)
{
    std::lock_guard<std::mutex> lock(requestMutex);
    // The braces fill CurlRequest's first three fields by position, so their order there matters.
    // An empty body is still a set postBody and goes out as a POST, unlike the nullopt in get().
    return curlTransfer({url, body, timeoutMs});
}

bool HttpApiClient::request(const QString& path, const QMap<QString, QString>& params, QJsonDocument& reply,
                            QString& methodAndMessage, int timeoutMs)
{
    // Read before the clear below, because the same string brings the method in and takes the
    // message out.
    const bool isGet = methodAndMessage == QLatin1String("get");
    methodAndMessage.clear();
    const QString url = BASE_URL_ALT + path;
    // A GET leaves params unsent, so anything it needs must already be in path.
    const QByteArray body = isGet ? QByteArray() : buildQuery(params);
    const CurlResult transfer = isGet ? get(url, timeoutMs) : post(url, body, timeoutMs);
    if (path.contains(QLatin1String("GetScreenshotUrl"))) {
        qDebug().noquote() << "url:" << url;
        qDebug().noquote() << "body:" << redactToken(QString::fromUtf8(body));
        qDebug().noquote() << "response:" << replyExcerpt(transfer.body);
    }
    return interpretReply(path, transfer, reply, methodAndMessage);
}

bool HttpApiClient::interpretReply(const QString& path, const CurlResult& transfer, QJsonDocument& reply,
                                   QString& message)
{
    // Cleared first, so after a failed transfer reply.isObject() is false; apiGetScreenshotUrl()
    // relies on that.
    reply = QJsonDocument();
    if (!transfer.ok()) {
        message = QStringLiteral("网络请求失败：") + path + QStringLiteral(" ") + transfer.error;
        return false;
    }
    if (transfer.body.trimmed().isEmpty()) {
        message = QStringLiteral("服务器没有返回内容：") + path;
        return false;
    }
    reply = QJsonDocument::fromJson(transfer.body);
    if (reply.isNull()) {
        // The reply may hold keys: the excerpt goes to the log, not into the text callers show.
        message = QStringLiteral("解析 JSON 失败：") + path;
        qDebug().noquote() << "err:" << message << "res:" << replyExcerpt(transfer.body);
        return false;
    }
    if (!reply.isObject()) {
        message = QStringLiteral("服务器回复格式错误：") + path;
        qDebug().noquote() << "err:" << redactToken(message) << "," << replyExcerpt(transfer.body);
        return false;
    }
    const QJsonObject object = reply.object();
    // A missing or non-string "message" reads as empty and passes the check below, as does "获取成功",
    // which contains "成功".
    message = object.value(QLatin1String("message")).toString();
    // A success needs no "data": callers that read it take its defaults when it is missing.
    if (!message.isEmpty() && !message.contains(QStringLiteral("成功"))) {
        qDebug().noquote() << "err:" << redactToken(message) << "," << replyExcerpt(transfer.body);
        return false;
    }
    return true;
}

bool HttpApiClient::getAppList(const QString& device, const QString& type, QString& result)
{
    result.clear(); // a leftover "get" must never turn this POST into a token-less GET
    QJsonDocument doc;
    const QMap<QString, QString> fields{{QStringLiteral("device"), device}, {QStringLiteral("type"), type}};
    if (!request(QStringLiteral("/api/assets/GetAppList"), fields, doc, result, 30000))
        return false;
    // Stricter than request(), which also accepts an empty message; result keeps the service's
    // message on this return.
    if (result != QStringLiteral("获取成功"))
        return false;
    result = doc.object().value(QLatin1String("data")).toString();
    return true;
}

QImage HttpApiClient::downloadImage(const QString& url, const QSize& box)
{
    CurlRequest request{url, std::nullopt, 10000, true};
    // Raised from CurlRequest's default of 4 MiB; a reply beyond 32 MiB counts as a failed
    // transfer and gives a null image.
    request.maxBytes = 32 * 1024 * 1024;
    const CurlResult transfer = curlTransfer(request);
    return transfer.ok() ? decodePicture(transfer.body, maxDownloadedPictureSide, box) : QImage();
}

QPixmap HttpApiClient::downloadPixmap(const QString& url)
{
    return QPixmap::fromImage(downloadImage(url));
}

QString httpGetText(const QString& url, int timeoutMs)
{
    // A time-out is repeated once, so a timeoutMs of 5000 can block for about 10 seconds.
    const CurlResult transfer = curlTransferRetrying({url, std::nullopt, timeoutMs});
    return transfer.ok() ? QString::fromUtf8(transfer.body) : QString();
}
