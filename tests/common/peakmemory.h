#pragma once
// The most memory this process has held at once (its peak resident size), as the system counts it.

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace peakmemory {

// Drops the record of the peak down to what the process holds now.
inline bool forgetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The peak since the process started or since forgetPeak(), in bytes; -1 when the system does not tell.
inline qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Runs `work` and prints the most memory it held at once beyond what the process held before, in bytes, then
// the milliseconds it took, a line each (what tests/common/picturepeak.h reads); 3 when the system does not
// tell, 0 otherwise.
template <typename Work>
int printPeakOf(Work work)
{
    if (!forgetPeak())
        return 3;
    const qint64 before = peakResident();
    QElapsedTimer clock;
    clock.start();
    work();
    const qint64 elapsed = clock.elapsed();
    const qint64 after = peakResident();
    if (before < 0 || after < 0)
        return 3;
    std::printf("%lld\n%lld\n", static_cast<long long>(after - before), static_cast<long long>(elapsed));
    return 0;
}

} // namespace peakmemory
