#pragma once
// One file into the service's object storage through the storage kit, resumable and stoppable.

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>

namespace storagekit {
struct File;
}

// Blocks until the upload has ended; true when the kit reported success. `progress` hears (bytes sent,
// bytes total, start time in ms since the epoch) on the calling thread. Setting `cancel` (from any thread)
// stops this upload: the kit's next read fails and a part in flight is abandoned within about a second; a
// flag already set stops it before anything is sent.
// One upload runs at a time in the process: a second call waits until the first has ended.
bool qiniuUploadFile(const char* uploadToken, const char* key, const char* localPathUtf8,
                     std::function<void(qint64, qint64, qint64)> progress, const std::atomic<bool>& cancel);

// The path the kit opens a file by; on Linux the path itself.
QString toShortPath(const QString& path);

// The kit's reader: up to bytesToRead bytes at a 64-bit offset; 0 at the end of the file, -1 on error or when
// the running upload was asked to stop (errno then ECANCELED).
int64_t qiniuCancellableReadAt(storagekit::File* file, char* buffer, int64_t bytesToRead, int64_t offset);
