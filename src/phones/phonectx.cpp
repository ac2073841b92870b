#include "phonectx.h"

#include "monotonicclock.h"

StreamPtr PhoneCtx::stream() const
{
    QMutexLocker lock(&streamLock);
    return current;
}

void PhoneCtx::setStream(StreamPtr stream)
{
    StreamPtr previous;
    {
        QMutexLocker lock(&streamLock);
        previous.swap(current);
        current = std::move(stream);
    }
    // `previous` is released here, outside the lock: its last holder schedules its deletion.
}

bool PhoneCtx::ready() const
{
    if (state.offline)
        return false;
    const qint64 since = onlineSince;
    return since == 0 || tickMs() - since >= 800;
}

qint64 PhoneCtx::tickMs()
{
    return monotonicMs() + 1; // never 0, which means "never online"
}
