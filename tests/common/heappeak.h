#pragma once
// The most heap memory a piece of work held at once, counted at every allocation and release of the process:
// exact, the same on every machine and in every build, whatever the allocator keeps back or the system counts
// as resident (a sanitizer's shadow bytes, a quarantine of freed blocks, pages not yet returned).
// A program gets it by linking heappeak.cpp, which takes over malloc and its kin (in an AddressSanitizer or
// ThreadSanitizer build it hooks the sanitizer's allocator instead); only measuring helpers do.

#include <QElapsedTimer>
#include <QtGlobal>

#include <cstdio>

namespace heappeak {

// Starts a measurement at what the heap holds now.
void reset();

// The most the heap has held since reset() beyond what it held then, in bytes.
qint64 peak();

// Runs `work` and prints the most heap memory it held at once, in bytes, then the milliseconds it took, a line
// each (what tests/common/picturepeak.h reads); returns 0.
template <typename Work>
int printPeakOf(Work work)
{
    reset();
    QElapsedTimer clock;
    clock.start();
    work();
    const qint64 elapsed = clock.elapsed();
    std::printf("%lld\n%lld\n", static_cast<long long>(peak()), static_cast<long long>(elapsed));
    return 0;
}

} // namespace heappeak
