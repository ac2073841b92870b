/*
 * Builds the name and path of a screenshot file, then downloads the picture and writes it there.
 * saveScreenshot() gets its bytes from downloadScreenshot(), which passes a body on only after the
 * transfer, the status and the picture check have succeeded. An empty path or byte array stands
 * for failure between these steps.
 */
#include "screenshotfile.h"

#include "curltransfer.h"
#include "picturedecode.h"
#include "plainfilename.h"
#include "wholefile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

constexpr qint64 maxPictureBytes = 64 * 1024 * 1024;

// Signed picture addresses carry their signature in the query: logged without it.
QString loggable(const QString& url)
{
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

} // namespace

QByteArray screenshotPicture(const QByteArray& body)
{
    return verifiedPictureBytes(checkDownloadedPicture(body));
}

QString screenshotFileName(const QString& phoneName, const QDateTime& time)
{
    QString name = phoneName;
    for (QChar& c : name) {
        if (c == QLatin1Char('.') || unfitForFileName(c))
            c = QLatin1Char('_');
    }
    // The milliseconds keep two shots of one phone within a second apart: "A.1" at 14:07:09.045
    // gives a name that starts with "A_1_" and ends in "_140709_045.png".
    return name + time.toString(QStringLiteral("_yyyyMMdd_hhmmss_zzz")) + QStringLiteral(".png");
}

QString screenshotFilePath(const QString& folder, const QString& phoneName, const QDateTime& time)
{
    const QString base = QDir(folder).absolutePath();
    if (!QDir().mkpath(base))
        return QString();
    return QDir(base).absoluteFilePath(screenshotFileName(phoneName, time));
}

QByteArray downloadScreenshot(const QString& url, int timeoutMs)
{
    // The transfer itself takes http and https only, and lets no https address redirect to http.
    CurlRequest request;
    request.url = url;
    request.timeoutMs = timeoutMs;
    request.followRedirects = true;
    request.maxBytes = maxPictureBytes;
    const CurlResult result = curlTransfer(request);
    if (!result.ok())
        return {};
    // Checked apart from ok(), because failOnHttpError is left off and a 404 with a body can
    // complete as a transfer.
    if (result.status < 200 || result.status > 299) {
        qDebug().noquote() << "Image download failed: status" << result.status << loggable(url);
        return {};
    }
    if (result.body.isEmpty()) {
        qDebug() << "Image download failed: Empty response";
        return {};
    }
    const QByteArray picture = screenshotPicture(result.body);
    if (picture.isEmpty())
        qDebug().noquote() << "Image download failed: not a picture" << loggable(url);
    return picture;
}

bool saveScreenshot(const QString& url, const QString& path, int timeoutMs)
{
    qDebug().noquote() << "screenshot:" << path;
    qDebug().noquote() << "http_getImg:" << loggable(url);
    // screenshotFilePath() returns an empty path when the folder cannot be made; stopping here
    // spares the download.
    if (path.isEmpty())
        return false;
    const QByteArray bytes = downloadScreenshot(url, timeoutMs);
    // Nothing has been written yet, so a failed download leaves an earlier file at path as it was.
    if (bytes.isEmpty())
        return false;
    return saveWholeFile(path, bytes, keptPermissions(path)).saved;
}
