#include "pimagescache.h"

#include "monotonicclock.h"

#include <algorithm>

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

bool PImagesCache::getImage(const QString& id, QImage& out)
{
    QMutexLocker lock(&entriesLock);
    const auto entry = entries.find(id);
    if (entry == entries.end())
        return false;
    const qint64 now = monotonicMs();
    entry->lastRead = now;
    ++readCount;
    const QSize box(thumbWidth, thumbHeight);
    if (needsDecode(*entry, box, now)) {
        entry->decoding = true;
        pool.start([this, id, bytes = entry->bytes, version = entry->version, box] { decodeInto(id, bytes, version, box); },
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

bool PImagesCache::needsDecode(const Thumbnail& entry, const QSize& box, qint64 now)
{
    return entry.version != 0 && !entry.decoding && now - entry.lastRead <= keepUnreadMs
        && (entry.imageVersion != entry.version || entry.imageBox != box);
}

void PImagesCache::dropUnreadPictures()
{
    const qint64 now = monotonicMs();
    QMutexLocker lock(&entriesLock);
    for (Thumbnail& entry : entries) {
        if (!entry.image.isNull() && now - entry.lastRead > keepUnreadMs) {
            entry.image = QImage();
            entry.imageVersion = 0;
        }
    }
}
