/*
 * Grants or refuses each restart under one mutex, from the times of recent grants and the start of
 * the latest cool-down.
 */
#include "restartswratelimiter.h"

#include "monotonicclock.h"

#include <QDebug>

namespace Device {

RestartSwRateLimiter* RestartSwRateLimiter::instance()
{
    static RestartSwRateLimiter* const limiter = new RestartSwRateLimiter;
    return limiter;
}

RestartSwRateLimiter::RestartSwRateLimiter(Clock clock)
    : now(clock ? std::move(clock) : Clock(monotonicMs))
{
}

bool RestartSwRateLimiter::tryAcquire()
{
    QMutexLocker lock(&mutex);
    const qint64 at = now();
    if (!coolDownStart)
        coolDownStart = at;
    // A refusal here records nothing, so asking again does not prolong the wait: begun at 5000, it
    // refuses 7999 and lets 8000 through.
    if (at - *coolDownStart < CoolDownMs)
        return false;
    while (!stamps.isEmpty() && at - stamps.first() > WindowMs)
        stamps.removeFirst();
    if (stamps.size() < MaxGrants) {
        stamps.append(at);
        return true;
    }
    qInfo() << "重启信号频率过高，进入冷却期";
    coolDownStart = at;
    stamps.clear();
    return false;
}

} // namespace Device
