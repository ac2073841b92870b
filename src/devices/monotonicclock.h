#pragma once
// The device machines' default time source: milliseconds of a monotonic clock, so a change of the wall
// clock never shortens or stretches a wait. Tests give the machines clocks of their own.

#include <QElapsedTimer>
#include <QtGlobal>

inline qint64 monotonicMs()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}
