// The cycle of the screenshot cache and its downloads.
#include "pimagescache.h"

#include "curltransfer.h"
#include "freedmemory.h"
#include "httpapiclient.h"
#include "monotonicclock.h"
#include "phoneservicecalls.h"
#include "picturedecode.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrlQuery>

#include <climits>
#include <utility>

namespace {

// True when the checked picture has a sensible size and its decode stays within the budget.
bool isPicture(const CheckedPicture& picture)
{
    return picture.fits(maxDownloadedPictureSide);
}

// The checked picture decoded straight into `box` (kept whole when a side of `box` is 0), as the tiles draw
// it, not checked again; null when the decoder finds no picture.
QImage decodeThumbnail(const CheckedPicture& picture, const QSize& box)
{
    const QImage image = decodePicture(picture, maxDownloadedPictureSide, box);
    return image.isNull() || image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
}

// What tells one screenshot from another in the service's list: its task and its address, which may stay
// the same while the task changes.
QString screenshotKey(const ScreenshotUrlInfo& info)
{
    return info.TaskId + QLatin1Char('\n') + info.Url;
}

const QByteArray etagHeader("ETag");
const QByteArray lastModifiedHeader("Last-Modified");

QByteArray contentDigest(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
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
        if (largeLetGo.exchange(false)) {
            orv::memory::returnFreedMemory();
            ++memoryReturnCount;
        }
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
                startDownload(info->Device, info->Url, screenshotKey(*info));
        }
    }
    qDeleteAll(infos);
}

QStringList PImagesCache::idsToRequest()
{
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

void PImagesCache::startDownload(const QString& id, const QString& url, const QString& shot)
{
    {
        QMutexLocker lock(&entriesLock);
        const auto entry = entries.constFind(id);
        // One download per device at a time: no queue grows while a host is slow.
        if (entry == entries.constEnd() || inFlight.contains(id) || !mayDownload(*entry, shot))
            return;
        inFlight.insert(id);
    }
    pool.start([this, load = Download{id, url, shot}] { download(load); });
}

bool PImagesCache::mayDownload(const Thumbnail& entry, const QString& shot) const
{
    // None of a screenshot whose download brought no picture, none while the device backs off, none of the same
    // screenshot while it comes back the same (unless a tile in sight needs its bytes), none before there is
    // room for what the last download wanted.
    const qint64 time = now();
    return entry.refusedShot != shot && entry.backoff.allows(time)
        && (entry.unchangedShot != shot || entry.wantsBytes || entry.unchangedWait.allows(time))
        && (entry.roomWanted == 0 || roomCanBeMade(entry.roomWanted));
}

void PImagesCache::download(Download load)
{
    load.validator = validatorFor(load.id, load.url);
    const Outcome outcome = transfer(load);
    noteLetGo(load.buffer);
    QMutexLocker lock(&entriesLock);
    release(load);
    inFlight.remove(load.id);
    const auto entry = entries.find(load.id);
    if (entry != entries.end())
        settleDownload(*entry, outcome, load);
    // Counted once settled: who sees a count sees the device's wait.
    if (outcome == Outcome::Deferred)
        ++deferredCount;
    ++downloadCount;
}

PImagesCache::Outcome PImagesCache::transfer(Download& load)
{
    // http and https only (libcurl's protocols), TLS verified, redirects never from https to http.
    CurlRequest request{freshAddress(load.url), std::nullopt, downloadLimitMs, true};
    request.maxBytes = maxPictureBytes;
    request.progress = [this](qint64, qint64) { return !stopping; };
    request.replyHeaders = {etagHeader, lastModifiedHeader};
    if (!load.validator.etag.isEmpty())
        request.headers = {"If-None-Match: " + load.validator.etag};
    else if (!load.validator.lastModified.isEmpty())
        request.headers = {"If-Modified-Since: " + load.validator.lastModified};
    request.grow = [this, &load](qint64 capacity) { return holdDownloadBytes(load, capacity); };
    thread_local CurlSession session; // each pool thread keeps its connection to the picture host
    CurlResult transfer = curlTransfer(request, session);
    bytesDownloadedCount += quint64(transfer.body.size());
    return outcomeOf(load, transfer);
}

PImagesCache::Validator PImagesCache::validatorFor(const QString& id, const QString& url)
{
    QMutexLocker lock(&entriesLock);
    const auto entry = entries.constFind(id);
    // A host names a picture at its own address only: another address may give the same name to another one.
    if (entry == entries.constEnd() || entry->version == 0 || entry->wantsBytes || entry->validator.url != url)
        return {};
    return entry->validator;
}

PImagesCache::Outcome PImagesCache::outcomeOf(Download& load, CurlResult& transfer)
{
    if (load.outOfRoom)
        return Outcome::Deferred;
    if (transfer.tooLarge)
        return Outcome::NoPicture; // more bytes than any picture has
    if (transfer.ok() && transfer.status == 304 && !load.validator.isEmpty()) {
        ++unchangedCount;
        return Outcome::Picture; // the picture the entry has
    }
    if (transfer.ok() && transfer.status == 200) {
        const Validator named{transfer.headers.value(etagHeader), transfer.headers.value(lastModifiedHeader), load.url};
        return keepDownload(load, std::move(transfer.body), named);
    }
    // The host may serve it yet: an error page, a broken transfer.
    return stopping ? Outcome::Stopped : Outcome::Failed;
}

bool PImagesCache::holdDownloadBytes(Download& load, qint64 capacity)
{
    QMutexLocker lock(&entriesLock);
    if (!makeRoomForDownloads(capacity - load.held)) {
        load.outOfRoom = true;
        load.wanted = capacity;
        return false;
    }
    inFlightBytes += capacity - load.held;
    load.held = capacity;
    load.buffer = capacity;
    notePeak();
    return true;
}

void PImagesCache::release(Download& load)
{
    inFlightBytes -= load.held;
    load.held = 0;
}

PImagesCache::Outcome PImagesCache::keepDownload(Download& load, QByteArray bytes, const Validator& validator)
{
    const QByteArray digest = contentDigest(bytes);
    {
        QMutexLocker lock(&entriesLock);
        const auto entry = entries.find(load.id);
        if (entry == entries.end())
            return Outcome::NoPicture; // removed meanwhile: nothing is left behind
        if (const std::optional<Outcome> known = knownBytes(*entry, load, digest, validator))
            return *known;
    }
    ++checkCount;
    CheckedPicture picture = checkDownloadedPicture(bytes);
    if (!isPicture(picture)) {
        QMutexLocker lock(&entriesLock);
        const auto entry = entries.find(load.id);
        if (entry != entries.end())
            entry->refusedDigest = digest;
        return Outcome::NoPicture;
    }
    bytes = QByteArray(); // the picture's are the only reference: no copy to squeeze
    picture.bytes.squeeze();
    return storeDownload(load, picture, digest, validator);
}

std::optional<PImagesCache::Outcome> PImagesCache::knownBytes(Thumbnail& entry, const Download& load,
                                                              const QByteArray& digest, const Validator& validator)
{
    if (entry.refusedDigest == digest)
        return Outcome::NoPicture;
    // The same screenshot again: nothing to do, unless its bytes went and a tile in sight needs them.
    if (entry.digest != digest || (entry.picture.bytes.isEmpty() && entry.wantsBytes))
        return std::nullopt;
    entry.validator = validator;
    return sameBytesOutcome(load, validator);
}

PImagesCache::Outcome PImagesCache::sameBytesOutcome(const Download& load, const Validator& validator)
{
    // Asked with the host's name of them, or from a host that names nothing: it cannot tell they are the same.
    return !load.validator.isEmpty() || validator.isEmpty() ? Outcome::Unchanged : Outcome::Picture;
}

PImagesCache::Outcome PImagesCache::storeDownload(Download& load, const CheckedPicture& picture, const QByteArray& digest,
                                                  const Validator& validator)
{
    QSize box;
    quint64 version = 0;
    Outcome stored = Outcome::Picture;
    {
        QMutexLocker lock(&entriesLock);
        const auto entry = entries.find(load.id);
        if (entry == entries.end())
            return Outcome::NoPicture; // removed meanwhile: nothing is left behind
        if (entry->digest != digest) {
            entry->digest = digest;
            entry->version = ++lastVersion;
        } else {
            stored = sameBytesOutcome(load, validator); // brought again for a tile in sight
        }
        entry->shot = load.shot;
        entry->validator = validator;
        entry->wantsBytes = false;
        letGoOfBytes(*entry);
        release(load); // the download's buffer becomes the kept bytes, if they fit
        if (makeRoomForDownloads(picture.bytes.capacity())) {
            entry->picture = picture;
            load.buffer = 0;
        }
        notePeak();
        box = QSize(thumbWidth, thumbHeight);
        if (now() - entry->lastRead > inSightMs || !needsDecode(*entry, box))
            return stored;
        claimDecode(*entry);
        version = entry->version;
    }
    return decodeInto(load.id, picture, version, box) ? Outcome::Picture : Outcome::NoPicture;
}

void PImagesCache::settleDownload(Thumbnail& entry, Outcome outcome, const Download& load)
{
    if (outcome != Outcome::Stopped)
        entry.roomWanted = outcome == Outcome::Deferred ? load.wanted : 0;
    if (outcome == Outcome::Unchanged && entry.unchangedShot != load.shot) {
        entry.unchangedShot = load.shot; // another screenshot starts from the first wait
        entry.unchangedWait.succeeded();
    }
    switch (outcome) {
    case Outcome::Unchanged:
        entry.unchangedWait.failed(now());
        entry.backoff.succeeded();
        entry.refusedShot.clear();
        break;
    case Outcome::Picture:
        entry.unchangedWait.succeeded();
        entry.backoff.succeeded();
        entry.refusedShot.clear();
        break;
    case Outcome::NoPicture:
        if (entry.refusedShot != load.shot) { // else its decode refused it already
            entry.refusedShot = load.shot;
            ++refusalCount;
        }
        entry.backoff.failed(now());
        break;
    case Outcome::Failed:
        entry.backoff.failed(now());
        break;
    case Outcome::Stopped:
    case Outcome::Deferred:
        break;
    }
}

bool PImagesCache::decodeInto(const QString& id, const CheckedPicture& picture, quint64 version, const QSize& box)
{
    const QImage image = decodeThumbnail(picture, box);
    noteLetGo(picture.held); // the decoder's working copy went
    QMutexLocker lock(&entriesLock);
    ++decodeCount;
    --runningDecodes;
    const auto entry = entries.find(id);
    if (entry == entries.end())
        return !image.isNull();
    entry->decoding = false;
    if (entry->version != version)
        return !image.isNull(); // newer bytes came meanwhile: the next read decodes them
    if (image.isNull()) {
        // No picture after all: the previous one stays, and these bytes are refused as any that fail the check.
        entry->refusedShot = entry->shot;
        ++refusalCount;
        entry->refusedDigest = std::exchange(entry->digest, QByteArray());
        letGoOfBytes(*entry);
        entry->version = 0;
        return false;
    }
    entry->image = image;
    entry->imageVersion = version;
    entry->imageBox = box;
    letGoBeyondBudget();
    return true;
}
