#include "pimagescache.h"

#include "monotonicclock.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Ahead of the queued downloads: a tile in sight waits for it.
constexpr int decodePriority = 1;

} // namespace

PImagesCache* PImagesCache::instance()
{
    static PImagesCache* const cache = new PImagesCache; // lives until the process ends
    return cache;
}

void PImagesCache::add(const QString& id)
{
    QMutexLocker lock(&entriesLock);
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
        claimDecode(*entry);
        pool.start([this, id, picture = entry->picture, version = entry->version, box] { decodeInto(id, picture, version, box); },
                   decodePriority);
    }
    out = entry->image;
    return !out.isNull();
}

bool PImagesCache::hasImage(const QString& id)
{
    QMutexLocker lock(&entriesLock);
    const auto entry = entries.constFind(id);
    return entry != entries.constEnd() && (entry->version != 0 || !entry->image.isNull());
}

void PImagesCache::setImageSize(int w, int h)
{
    QMutexLocker lock(&entriesLock);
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

bool PImagesCache::needsDecode(const Thumbnail& entry, const QSize& box)
{
    return entry.version != 0 && !entry.decoding && (entry.imageVersion != entry.version || entry.imageBox != box);
}

void PImagesCache::claimDecode(Thumbnail& entry)
{
    entry.decoding = true;
    ++runningDecodes;
}

void PImagesCache::letGoBeyondBudget()
{
    const qint64 time = now();
    qint64 kept = 0;
    std::vector<Thumbnail*> outOfSight;
    for (Thumbnail& entry : entries) {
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
        entry->imageVersion = 0;
    }
}
