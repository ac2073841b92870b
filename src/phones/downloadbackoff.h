#pragma once
// How long the next thumbnail download of a device waits after downloads that brought no picture: twice as
// long after each one in a row, from firstDelayMs up to maxDelayMs; a download that brings a picture ends the
// wait. Times are monotonic milliseconds.

#include <QtGlobal>

#include <algorithm>
#include <limits>

class DownloadBackoff {
public:
    static constexpr qint64 firstDelayMs = 1000;
    static constexpr qint64 maxDelayMs = 60000;

    // The wait after `failures` downloads in a row without a picture; 0 for none.
    static constexpr qint64 delayAfter(int failures)
    {
        if (failures <= 0)
            return 0;
        const int doublings = std::min(failures - 1, 16); // 2^16 seconds is past the bound already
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
