#pragma once
// Clocks and memory readings shared by the benchmarks.

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace benchmeasure {

// Ends a benchmark that cannot give its figures.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "benchmark failed: %s\n", what);
    std::exit(1);
}

inline double clockMs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// CPU time of the calling thread, in ms: only where a figure is one thread's by nature.
inline double threadCpuMs()
{
    return clockMs(CLOCK_THREAD_CPUTIME_ID);
}

// CPU time of the whole process, every thread (Qt's pools and the player's threads included), in ms.
inline double processCpuMs()
{
    return clockMs(CLOCK_PROCESS_CPUTIME_ID);
}

// Wall-clock time in µs since the epoch, comparable with the simulated phones' send times.
inline qint64 nowUs()
{
    return qint64(clockMs(CLOCK_REALTIME) * 1000);
}

// Resident set of the process, in bytes.
inline qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Peak resident set of the process so far (VmHWM), in bytes.
inline qint64 peakResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace benchmeasure
