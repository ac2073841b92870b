#pragma once
// A timer's ticks on the thread that makes this: they go on only while that thread runs its events, so a count
// that grows while something waits shows the wait is not that thread's.

#include <QObject>
#include <QTimer>

class Ticks : public QObject {
public:
    Ticks()
    {
        connect(&timer, &QTimer::timeout, this, [this] { ++ticked; });
        timer.start(10);
    }

    int count() const { return ticked; }

private:
    QTimer timer;
    int ticked = 0;
};
