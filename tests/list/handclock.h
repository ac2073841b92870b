#pragma once
// The list's clock moved by hand; the system clock again when the fixture goes.

#include "listclock.h"

#include <QDateTime>

struct HandClock {
    qint64 seconds;

    explicit HandClock(const QDateTime& at) : seconds(at.toSecsSinceEpoch())
    {
        ListClock::instance().setSource([this] { return seconds; });
    }
    ~HandClock() { ListClock::instance().setSource({}); }
    HandClock(const HandClock&) = delete;
    HandClock& operator=(const HandClock&) = delete;

    void moveTo(const QDateTime& at)
    {
        seconds = at.toSecsSinceEpoch();
        ListClock::instance().tick();
    }
};
