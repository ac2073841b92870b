#pragma once
// Milliseconds of a monotonic clock, so a change of the wall clock never shortens or stretches a wait.
// The device machines' default time source (tests give them clocks of their own) and the tiles' online time.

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
