#include "sharedmessagepool.h"

#include <QThreadPool>

QThreadPool* sharedMessagePool()
{
    static QThreadPool* const pool = new QThreadPool; // lives until the process ends
    return pool;
}
