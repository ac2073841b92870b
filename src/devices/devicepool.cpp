#include "devicepool.h"

#include <QThreadPool>

QThreadPool* devicePool()
{
    // Lives until the process ends; tasks still queued at exit finish with the pool's owner gone.
    static QThreadPool* const pool = new QThreadPool;
    return pool;
}
