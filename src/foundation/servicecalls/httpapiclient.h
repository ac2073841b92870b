#pragma once
// The one client of the service API: form POSTs that begin with the login token, one transfer at a time.

#include "curltransfer.h"
#include "screenshoturlinfo.h"
#include "softwareinfo.h"
#include "userinfo.h"

#include <QImage>
#include <QJsonDocument>
#include <QMap>
#include <QPixmap>
#include <QString>

#include <functional>
#include <mutex>

class HttpApiClient {
public:
    static HttpApiClient* instance();

    // POSTs the token and `params` to BASE_URL_ALT + path, or GETs it when `methodAndMessage` is "get".
    // True when the reply is a JSON object whose "message" is missing, empty or contains "成功", with or without
    // "data".
    // `methodAndMessage` then holds the service's message, otherwise the error text to show.
    bool request(const QString& path, const QMap<QString, QString>& params, QJsonDocument& reply,
                 QString& methodAndMessage, int timeoutMs);

    // "token=<login token>" followed by the fields in key order (array keys: see formbody.h).
    static QByteArray buildQuery(const QMap<QString, QString>& params);

    CurlResult get(const QString& url, int timeoutMs);
    CurlResult post(const QString& url, const QByteArray& body, int timeoutMs);

    // The app list of one device, as the JSON text the service sends inside "data".
    bool getAppList(const QString& device, const QString& type, QString& result);

    // Account records: up to 3 attempts of 3000 ms; the record is filled only on success. The software
    // information is a GET without the token. `message` as request() leaves it.
    bool apiSoftwareInfo(SoftwareInfo& info, QString& message);
    bool apiGetUserInfo(UserInfo& info, QString& message);

    // An image by address (redirects followed, 10 s), decoded into `box` when one is given (picturedecode.h);
    // null when nothing usable arrived, or a picture announcing a side over maxDownloadedPictureSide, which is
    // not decoded. Takes no lock.
    // downloadImage may run on any thread; the pixmap only on the GUI thread.
    static QImage downloadImage(const QString& url, const QSize& box = QSize());
    static QPixmap downloadPixmap(const QString& url);

    // The screenshot-address cache's time, in ms since the epoch; tests put their own clock in.
    void setScreenshotClock(std::function<qint64()> clock);

private:
    friend bool apiGetScreenshotUrl(HttpApiClient*, QStringList, int, bool, QString&, QList<ScreenshotUrlInfo*>&,
                                    bool);
    struct ScreenshotCacheEntry {
        int fullQuality = 0;
        bool isDown = false;
        ScreenshotUrlInfo info;
        qint64 validUntil = 0; // ms since the epoch
    };

    HttpApiClient();
    bool interpretReply(const QString& path, const CurlResult& transfer, QJsonDocument& reply, QString& message);

    std::mutex requestMutex;
    // Taken before requestMutex, and held for a whole screenshot-address call.
    std::mutex cacheMutex;
    QMap<QString, ScreenshotCacheEntry> screenshotCache; // by device id, under cacheMutex
    std::function<qint64()> screenshotClock;             // under cacheMutex
};

// The text at `url` (UTF-8); one repeat over the same address after a TLS connect error or a time-out.
// Empty when the transfer failed. Takes no lock.
QString httpGetText(const QString& url, int timeoutMs);
