// The cycle of the screenshot cache and its downloads.
#include "pimagescache.h"

#include "curltransfer.h"
#include "httpapiclient.h"
#include "monotonicclock.h"
#include "phoneservicecalls.h"
#include "picturedecode.h"

#include <QDateTime>
#include <QUrlQuery>

#include <climits>

namespace {

constexpr qint64 maxPictureBytes = 16 * 1024 * 1024;

// True when the bytes hold a picture of a sensible size whose decode stays within the budget; nothing is
// decoded.
bool isPicture(const QByteArray& bytes)
{
    return checkDownloadedPicture(bytes).fits(maxDownloadedPictureSide);
}

// The picture decoded straight into `box` (kept whole when a side of `box` is 0), as the tiles draw it; null
// when it is no picture.
QImage decodeThumbnail(const QByteArray& bytes, const QSize& box)
{
    const QImage image = decodePicture(bytes, maxDownloadedPictureSide, box);
    return image.isNull() || image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

// A changing query item, so no cache between serves an old picture; the address may have a query of its own.
QString freshAddress(const QString& url)
{
    QUrl address(url);
    QUrlQuery query(address);
    query.addQueryItem(QStringLiteral("aaa"), QString::number(QDateTime::currentSecsSinceEpoch()));
    address.setQuery(query);
    return address.toString(QUrl::FullyEncoded);
}

} // namespace

PImagesCache::PImagesCache()
{
    pool.setMaxThreadCount(5);
}

void PImagesCache::setDeviceLookup(DeviceLookup lookup)
{
    QMutexLocker lock(&lookupLock);
    deviceLookup = std::move(lookup);
}

void PImagesCache::start(int intervalMs)
{
    if (running.exchange(true))
        return;
    pauseMs = intervalMs;
    QThread::start(QThread::InheritPriority);
}

bool PImagesCache::stop(int timeoutMs)
{
    {
        QMutexLocker lock(&pauseLock);
        stopping = true;
        wake.wakeAll();
    }
    const bool ended = wait(timeoutMs < 0 ? ULONG_MAX : ulong(timeoutMs)) && pool.waitForDone(timeoutMs);
    if (ended) {
        stopping = false;
        running = false;
    }
    return ended;
}

void PImagesCache::run()
{
    while (!stopping) {
        runCycle();
        ++cycleCount;
        QMutexLocker lock(&pauseLock);
        if (!stopping)
            wake.wait(&pauseLock, ulong(pauseMs));
    }
}

void PImagesCache::runCycle()
{
    const QStringList ids = idsToRequest();
    if (ids.isEmpty())
        return;
    QList<ScreenshotUrlInfo*> infos;
    QString message;
    if (apiGetScreenshotUrl(HttpApiClient::instance(), ids, 50, false, message, infos, true)) {
        for (const ScreenshotUrlInfo* info : infos) {
            if (info->TaskStatus == 1 && !info->Url.isEmpty())
                startDownload(info->Device, info->Url);
        }
    }
    qDeleteAll(infos);
}

QStringList PImagesCache::idsToRequest()
{
    dropUnreadPictures();
    QStringList ids;
    {
        QMutexLocker lock(&entriesLock);
        ids = entries.keys();
    }
    QStringList listed;
    QStringList gone;
    {
        QMutexLocker lock(&lookupLock);
        for (const QString& id : ids) {
            const DeviceStatus status = deviceLookup ? deviceLookup(id) : DeviceStatus::Unknown;
            if (status == DeviceStatus::Listed)
                listed << id;
            else if (status == DeviceStatus::Gone)
                gone << id;
        }
    }
    QMutexLocker lock(&entriesLock);
    for (const QString& id : gone)
        entries.remove(id);
    return listed;
}

void PImagesCache::startDownload(const QString& id, const QString& url)
{
    {
        QMutexLocker lock(&entriesLock);
        if (inFlight.contains(id) || !entries.contains(id))
            return; // one download per device at a time: no queue grows while a host is slow
        inFlight.insert(id);
    }
    pool.start([this, id, url] { download(id, url); });
}

void PImagesCache::download(const QString& id, const QString& url)
{
    // http and https only (libcurl's protocols), TLS verified, redirects never from https to http.
    CurlRequest request{freshAddress(url), std::nullopt, downloadLimitMs, true};
    request.maxBytes = maxPictureBytes;
    request.progress = [this](qint64, qint64) { return !stopping; };
    thread_local CurlSession session; // each pool thread keeps its connection to the picture host
    CurlResult transfer = curlTransfer(request, session);
    if (transfer.ok())
        keepDownload(id, std::move(transfer.body));
    QMutexLocker lock(&entriesLock);
    inFlight.remove(id);
    ++downloadCount;
}

void PImagesCache::keepDownload(const QString& id, QByteArray bytes)
{
    if (!sameAsKept(id, bytes) && !isPicture(bytes)) // checked once, when new: a PNG's pixel data is inflated
        return;
    QSize box;
    quint64 version = 0;
    {
        QMutexLocker lock(&entriesLock);
        const auto entry = entries.find(id);
        if (entry == entries.end())
            return; // removed meanwhile: nothing is left behind
        if (entry->bytes != bytes) { // the same screenshot again: nothing to do
            bytes.squeeze();
            entry->bytes = bytes;
            entry->version = ++lastVersion;
        }
        box = QSize(thumbWidth, thumbHeight);
        if (!needsDecode(*entry, box, monotonicMs()))
            return;
        entry->decoding = true;
        version = entry->version;
    }
    decodeInto(id, bytes, version, box);
}

bool PImagesCache::sameAsKept(const QString& id, const QByteArray& bytes)
{
    QMutexLocker lock(&entriesLock);
    const auto entry = entries.constFind(id);
    return entry != entries.constEnd() && entry->bytes == bytes;
}

void PImagesCache::decodeInto(const QString& id, const QByteArray& bytes, quint64 version, const QSize& box)
{
    const QImage image = decodeThumbnail(bytes, box);
    ++decodeCount;
    QMutexLocker lock(&entriesLock);
    const auto entry = entries.find(id);
    if (entry == entries.end())
        return;
    entry->decoding = false;
    if (entry->version != version)
        return; // newer bytes came meanwhile: the next read decodes them
    if (image.isNull()) {
        entry->bytes.clear(); // no picture after all: the previous one stays
        entry->version = 0;
        return;
    }
    entry->image = image;
    entry->imageVersion = version;
    entry->imageBox = box;
}
