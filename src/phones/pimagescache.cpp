/*
 * Keeps a thumbnail per id, holding the downloaded bytes and the image decoded from them, under
 * entriesLock. Reading an image stamps the entry and, when the image is out of date, starts a
 * decode on the pool or asks for the bytes again. Downloads and decoded images have separate
 * limits: bytes are let go to make room for a new download, and images out of sight are dropped,
 * those read longest ago first.
 */
#include "pimagescache.h"

#include "monotonicclock.h"

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace {

// Ahead of the queued downloads: a tile in sight waits for it.
constexpr int decodePriority = 1;

// Kept bytes a new download may take the place of: a decode holds them anyway.
bool mayLetGo(const CheckedPicture& picture, bool decoding)
{
    return !picture.bytes.isEmpty() && !decoding;
}

} // namespace

PImagesCache* PImagesCache::instance()
{
    static PImagesCache* const cache = new PImagesCache; // lives until the process ends
    return cache;
}

void PImagesCache::add(const QString& id)
{
    QMutexLocker lock(&entriesLock);
    // Adding a known id again keeps its picture and state.
    if (!entries.contains(id))
        entries.insert(id, Thumbnail());
}

void PImagesCache::remove(const QString& id)
{
    QMutexLocker lock(&entriesLock);
    entries.remove(id);
}

void PImagesCache::setClock(Clock newClock)
{
    QMutexLocker lock(&entriesLock);
    clock = std::move(newClock);
}

qint64 PImagesCache::now() const
{
    // Callers hold entriesLock, since setClock replaces the clock under it.
    return clock ? clock() : monotonicMs();
}

bool PImagesCache::getImage(const QString& id, QImage& out)
{
    QMutexLocker lock(&entriesLock);
    const auto entry = entries.find(id);
    if (entry == entries.end())
        return false;
    entry->lastRead = now();
    ++readCount;
    const QSize box(thumbWidth, thumbHeight);
    if (needsDecode(*entry, box)) {
        if (entry->picture.bytes.isEmpty()) {
            entry->wantsBytes = true; // they went: the next cycle brings them
        } else {
            claimDecode(*entry);
            // The task gets copies of the picture, version and box, so it does not depend on the
            // entry, which may be changed or removed meanwhile.
            pool.start([this, id, picture = entry->picture, version = entry->version, box] { decodeInto(id, picture, version, box); },
                       decodePriority);
        }
    }
    // An older image, or one of another size, is still handed out while its replacement is
    // pending.
    out = entry->image;
    return !out.isNull();
}

bool PImagesCache::hasImage(const QString& id)
{
    QMutexLocker lock(&entriesLock);
    const auto entry = entries.constFind(id);
    // A version counts even before the first decode, so this can be true while getImage still
    // returns false.
    return entry != entries.constEnd() && (entry->version != 0 || !entry->image.isNull());
}

void PImagesCache::setImageSize(int w, int h)
{
    QMutexLocker lock(&entriesLock);
    // Nothing is decoded here: each entry's box no longer matches, so its next read starts the
    // work.
    thumbWidth = w;
    thumbHeight = h;
}

QSize PImagesCache::imageSize()
{
    QMutexLocker lock(&entriesLock);
    return QSize(thumbWidth, thumbHeight);
}

int PImagesCache::decodedPictures()
{
    QMutexLocker lock(&entriesLock);
    return int(std::count_if(entries.cbegin(), entries.cend(), [](const Thumbnail& entry) { return !entry.image.isNull(); }));
}

qint64 PImagesCache::keptBytes()
{
    QMutexLocker lock(&entriesLock);
    return std::accumulate(entries.cbegin(), entries.cend(), qint64(0),
                           [](qint64 sum, const Thumbnail& entry) { return sum + entry.image.sizeInBytes(); });
}

qint64 PImagesCache::keptDownloadBytes()
{
    QMutexLocker lock(&entriesLock);
    return keptDownloadBytesLocked();
}

qint64 PImagesCache::downloadBytes()
{
    QMutexLocker lock(&entriesLock);
    return keptDownloadBytesLocked() + inFlightBytes;
}

qint64 PImagesCache::peakDownloadBytes()
{
    QMutexLocker lock(&entriesLock);
    return peakBytes;
}

qint64 PImagesCache::keptDownloadBytesLocked() const
{
    // Capacity, not size, counts what the buffer really occupies.
    return std::accumulate(entries.cbegin(), entries.cend(), qint64(0),
                           [](qint64 sum, const Thumbnail& entry) { return sum + entry.picture.bytes.capacity(); });
}

void PImagesCache::notePeak()
{
    peakBytes = std::max(peakBytes, keptDownloadBytesLocked() + inFlightBytes);
}

bool PImagesCache::roomCanBeMade(qint64 bytes) const
{
    qint64 held = keptDownloadBytesLocked() + inFlightBytes;
    for (const Thumbnail& entry : entries) {
        if (mayLetGo(entry.picture, entry.decoding))
            held -= entry.picture.bytes.capacity();
    }
    // With a limit of 100 and 90 held, 40 of it free to go, a request for 50 fits (50 + 50) and
    // one for 60 does not.
    return held + bytes <= maxDownloadBytes;
}

bool PImagesCache::makeRoomForDownloads(qint64 bytes)
{
    qint64 held = keptDownloadBytesLocked() + inFlightBytes;
    if (held + bytes <= maxDownloadBytes)
        return true;
    if (!roomCanBeMade(bytes))
        return false; // none goes for a download that would not fit even then
    const QSize box(thumbWidth, thumbHeight);
    std::vector<Thumbnail*> kept;
    for (Thumbnail& entry : entries) {
        if (mayLetGo(entry.picture, entry.decoding))
            kept.push_back(&entry);
    }
    // Bytes decoded already go first, then those read longest ago.
    std::sort(kept.begin(), kept.end(), [&box](const Thumbnail* a, const Thumbnail* b) {
        // False sorts before true, so decoded bytes read at 900 go before undecoded ones read at
        // 100.
        return std::make_pair(!isDecoded(*a, box), a->lastRead) < std::make_pair(!isDecoded(*b, box), b->lastRead);
    });
    for (Thumbnail* entry : kept) {
        if (held + bytes <= maxDownloadBytes)
            break;
        held -= entry->picture.bytes.capacity();
        letGoOfBytes(*entry);
    }
    return true;
}

void PImagesCache::letGoOfBytes(Thumbnail& entry)
{
    // Measured before the picture is replaced, as its capacity is gone afterwards.
    const qint64 bytes = entry.picture.bytes.capacity();
    entry.picture = CheckedPicture();
    noteLetGo(bytes);
}

void PImagesCache::noteLetGo(qint64 bytes)
{
    // Noted once gone, so the return that takes the note finds them freed.
    if (bytes >= largeBufferBytes)
        largeLetGo = true;
}

bool PImagesCache::isDecoded(const Thumbnail& entry, const QSize& box)
{
    return !entry.image.isNull() && entry.imageVersion == entry.version && entry.imageBox == box;
}

bool PImagesCache::needsDecode(const Thumbnail& entry, const QSize& box)
{
    // The decoding flag keeps repeated reads from starting a second decode of the same entry.
    return entry.version != 0 && !entry.decoding && (entry.imageVersion != entry.version || entry.imageBox != box);
}

void PImagesCache::claimDecode(Thumbnail& entry)
{
    // Set before the task starts, this also keeps makeRoomForDownloads from taking the bytes.
    entry.decoding = true;
    ++runningDecodes;
}

void PImagesCache::letGoBeyondBudget()
{
    const qint64 time = now();
    qint64 kept = 0;
    std::vector<Thumbnail*> outOfSight;
    for (Thumbnail& entry : entries) {
        // Images in sight count towards the total but are not candidates, so the total can stay
        // above maxKeptBytes.
        kept += entry.image.sizeInBytes();
        if (!entry.image.isNull() && time - entry.lastRead > inSightMs)
            outOfSight.push_back(&entry);
    }
    std::sort(outOfSight.begin(), outOfSight.end(),
              [](const Thumbnail* a, const Thumbnail* b) { return a->lastRead < b->lastRead; });
    for (Thumbnail* entry : outOfSight) {
        if (kept <= maxKeptBytes)
            break;
        kept -= entry->image.sizeInBytes();
        entry->image = QImage();
        // needsDecode compares versions and does not look at the image, so without this reset a
        // dropped image would not be decoded again on its next read.
        entry->imageVersion = 0;
    }
}
