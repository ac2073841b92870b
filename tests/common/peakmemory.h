#pragma once
// The most memory this process has held at once (its peak resident size), as the system counts it.

#include <QFile>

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

} // namespace peakmemory
