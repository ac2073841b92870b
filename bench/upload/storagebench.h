#pragma once
// One file to the local upload host over TLS: through the storage kit, and as one plain streamed PUT.

#include <QString>

namespace storagebench {

struct Transfer {
    double seconds = 0;
    double cpuSeconds = 0; // of this process, every thread
    double peakMiB = 0; // resident peak above the resident size at its start
};

// `size` bytes that differ from MiB to MiB, so no part is like another.
void writeFile(const QString& path, qint64 size);
// Set before either transfer: where the region host is and which CA it has.
void aimAt(const QString& regionUrl, const QString& caFile);
Transfer plainPut(const QString& regionUrl, const QString& token, const QString& path);
Transfer kitPut(const QString& token, const QString& path);
// Seconds the MD5s of the kit's parts take over the same file (reading left out).
double partHashingSeconds(const QString& path, qint64 partSize);

} // namespace storagebench
