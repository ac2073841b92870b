#pragma once
// How long the next thumbnail download of a device waits after downloads in a row that were not worth their
// transfer: twice as long after each one, from FirstDelayMs up to MaxDelayMs; a download that was worth it ends
// the wait. Times are monotonic milliseconds.

#include <QtGlobal>

#include <algorithm>
#include <limits>

template <qint64 FirstDelayMs, qint64 MaxDelayMs>
class Backoff {
public:
    static constexpr qint64 firstDelayMs = FirstDelayMs;
    static constexpr qint64 maxDelayMs = MaxDelayMs;

    // The wait after `failures` downloads in a row; 0 for none.
    static constexpr qint64 delayAfter(int failures)
    {
        if (failures <= 0)
            return 0;
        const int doublings = std::min(failures - 1, 16); // 2^16 times the first delay is past the bound already
        return std::min(maxDelayMs, firstDelayMs << doublings);
    }

    bool allows(qint64 now) const { return now >= retryAt; }
    void failed(qint64 now)
    {
        ++failures;
        retryAt = now + delayAfter(failures);
    }
    void succeeded()
    {
        failures = 0;
        retryAt = std::numeric_limits<qint64>::min();
    }

private:
    int failures = 0;
    qint64 retryAt = std::numeric_limits<qint64>::min();
};

// After downloads that brought no picture.
using DownloadBackoff = Backoff<1000, 60000>;
// After whole downloads that brought the bytes the device had already, from a host that could not tell that they
// were the same: the picture is asked for less often while it stays the same.
using UnchangedBackoff = Backoff<600, 4800>;
