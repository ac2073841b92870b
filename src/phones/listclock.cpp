/*
 * Polls a replaceable time source once a second and announces a change only when the shown minute
 * is no longer the current one.
 */
#include "listclock.h"

#include <QDateTime>

namespace {

// Every displayed value (minutes, hours, days) changes on a minute at the earliest.
constexpr qint64 secondsPerMinute = 60;
constexpr int tickMs = 1000;

qint64 systemSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

ListClock& ListClock::instance()
{
    static ListClock clock;
    return clock;
}

ListClock::ListClock() : source(systemSeconds), shown(systemSeconds())
{
    timer.setTimerType(Qt::CoarseTimer);
    connect(&timer, &QTimer::timeout, this, &ListClock::tick);
    timer.start(tickMs);
}

void ListClock::setSource(Source newSource)
{
    source = newSource ? std::move(newSource) : Source(systemSeconds);
    tick();
}

void ListClock::tick()
{
    const qint64 time = source();
    // With 119 shown, a source time of 120 moves from minute 1 to minute 2 and is announced; 121
    // to 179 then return here.
    if (time / secondsPerMinute == shown / secondsPerMinute)
        return;
    shown = time;
    emit changed();
}
