#include "pimagescache.h"

PImagesCache* PImagesCache::instance()
{
    static PImagesCache* const cache = new PImagesCache; // lives until the process ends
    return cache;
}

void PImagesCache::add(const QString& id)
{
    QMutexLocker lock(&entriesLock);
    if (!entries.contains(id))
        entries.insert(id, QImage());
}

void PImagesCache::remove(const QString& id)
{
    QMutexLocker lock(&entriesLock);
    entries.remove(id);
}

bool PImagesCache::getImage(const QString& id, QImage& out)
{
    QMutexLocker lock(&entriesLock);
    const auto entry = entries.constFind(id);
    if (entry == entries.constEnd())
        return false;
    out = *entry;
    return !out.isNull();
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
