/*
 * Uploads a local file through the storage kit in parts, with progress and cancellation.
 * qiniuUploadFile() takes the turn, publishes its RunningUpload and calls putFile(), which
 * prepares the recorder, client and options. The file is then opened, its size and record are
 * read, and the multipart put starts. The kit's callbacks and the reader reach the progress
 * function and the cancel flag through `running`, so it has to stay set for the whole put.
 */
#include "qiniuupload.h"

#include "storagekit.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace {

// The upload under way. The kit's notifications and reader carry no context of their own, so one upload
// runs at a time: qiniuUploadFile holds uploadTurn from its start to its end and is the only one to set
// `running`; the kit calls back only during that holder's put (the reader on the put's helper threads, which
// the put starts after `running` was set and joins before it returns).
struct RunningUpload {
    // Receives the bytes sent, the file size and the start time in milliseconds. It may be empty,
    // so it is tested before each call.
    std::function<void(qint64, qint64, qint64)> qiniuProgressCallback;
    // The caller's own flag, which must outlive the upload. It is set before `running`, so
    // stopRequested() finds no null here.
    const std::atomic<bool>* cancel = nullptr;
    qint64 fileSize = 0;
    qint64 bytesReported = 0;
    // Must be set before the put, since qiniuPartNotify() divides by it.
    qint64 partSize = 0;
    qint64 startTime = 0;
};

std::mutex uploadTurn;
RunningUpload* running = nullptr; // under uploadTurn

constexpr qint64 mib = 1024 * 1024;
constexpr int triesPerPart = 3;
constexpr int64_t kitBufferSize = 32768;

qint64 partSizeFor(qint64 size)
{
    // The limits are exclusive: a file just under 10 MiB uses 2 MiB parts, one of exactly 10 MiB
    // uses 4 MiB, and one of exactly 100 MiB uses 8 MiB.
    if (size < 10 * mib)
        return 2 * mib;
    return size < 100 * mib ? 4 * mib : 8 * mib;
}

void qiniuPartNotify(int partNumber)
{
    RunningUpload& upload = *running;
    // Rounds up: 9 MiB in 2 MiB parts makes 5. Part 4 reports 8 MiB, and part 5 reports the file
    // size of 9 MiB rather than 10.
    const qint64 parts = (upload.fileSize + upload.partSize - 1) / upload.partSize;
    upload.bytesReported = partNumber < parts ? upload.partSize * partNumber : upload.fileSize;
    if (upload.qiniuProgressCallback)
        upload.qiniuProgressCallback(upload.bytesReported, upload.fileSize, upload.startTime);
}

void qiniuPartErrorNotify(int partNumber, const storagekit::KitError& error)
{
    qDebug().noquote() << "testNotifyErr partNum:" << partNumber << ", Code :" << error.code << ", Message :"
                       << QString::fromStdString(error.message);
}

bool stopRequested()
{
    return running && running->cancel->load();
}

storagekit::PutOptions optionsFor(qint64 partSize, const storagekit::FileRecorder* recorder)
{
    // The braces give the fields not set below their defaults; putOpenFile() fills in `record`
    // later. The recorder is held by address and must outlive the put.
    storagekit::PutOptions options{};
    options.partSize = partSize;
    options.tries = triesPerPart;
    options.partMd5 = 1;
    options.partNotify = qiniuPartNotify;
    options.partErrorNotify = qiniuPartErrorNotify;
    options.abortCheck = stopRequested;
    options.recorder = recorder;
    return options;
}

QByteArray kitPath(const QString& path)
{
    for (const QChar c : path) {
        if (c.unicode() > 0x7f) {
            const QString shortPath = toShortPath(path);
            qDebug().noquote() << "Converting path from:" << path << "to short path:" << shortPath;
            return QFile::encodeName(shortPath);
        }
    }
    return QFile::encodeName(path);
}

void reportProgress(const RunningUpload& upload, qint64 sent)
{
    // An empty file reports nothing here, so the callback gets no total of zero from this
    // function.
    if (upload.qiniuProgressCallback && upload.fileSize > 0)
        upload.qiniuProgressCallback(sent, upload.fileSize, upload.startTime);
}

storagekit::KitError openRecord(const storagekit::PutOptions& options, const std::string& name,
                                const storagekit::FileInfo& info, storagekit::UploadRecord* record)
{
    bool usable = false;
    storagekit::KitError error = storagekit::recorderRead(*options.recorder, name, info, record, &usable);
    // A new record is written only when the read succeeded but found nothing usable; a read error
    // is returned as it is.
    if (error.ok() && !usable)
        error = storagekit::recorderWrite(*options.recorder, *record);
    return error;
}

} // namespace

int64_t qiniuCancellableReadAt(storagekit::File* file, char* buffer, int64_t bytesToRead, int64_t offset)
{
    // Tested at every read, so a stop takes effect at the next block and not only between parts.
    // The kit sees it as a failed read with ECANCELED.
    if (stopRequested()) {
        errno = ECANCELED;
        return -1;
    }
    ssize_t got;
    do {
        // pread() takes its own offset and leaves the file position alone, so helper threads can
        // read different parts through one descriptor. A read interrupted by a signal is tried
        // again.
        got = ::pread(file->fd, buffer, size_t(bytesToRead), off_t(offset));
    } while (got < 0 && errno == EINTR);
    // Success does not reset errno, so an old value is cleared for callers that look at it.
    if (got >= 0)
        errno = 0;
    return got;
}

namespace {

// The open file's part of the put-file routine: its size, its record, the put.
storagekit::KitError putOpenFile(storagekit::Client& client, const char* uploadToken, const char* key,
                                 const char* localPath, storagekit::File* file, storagekit::PutOptions options,
                                 storagekit::PutResult* result)
{
    storagekit::FileInfo info;
    storagekit::KitError error = storagekit::fileStat(file, &info);
    if (!error.ok()) {
        storagekit::logError("statFile failed %E", error);
        return error;
    }
    storagekit::UploadRecord record;
    if (options.recorder) {
        error = openRecord(options, storagekit::recorderKey(uploadToken, "v2", key, localPath), info, &record);
        if (!error.ok()) {
            storagekit::logError("initializeRecorder failed %E", error);
            return error;
        }
        // `options` is this function's own copy, and the put ends before `record` goes out of
        // scope, so the pointer stays valid.
        options.record = &record;
    }
    const storagekit::Reader reader{file, qiniuCancellableReadAt};
    return storagekit::multipartPut(client, uploadToken, key, reader, info.size, options, result);
}

storagekit::KitError qiniuPutFileWithRecorder(storagekit::Client& client, const char* uploadToken, const char* key,
                                              const char* localPath, const storagekit::PutOptions& options,
                                              storagekit::PutResult* result)
{
    storagekit::File* file = nullptr;
    storagekit::KitError error = storagekit::fileOpen(localPath, &file);
    if (!error.ok()) {
        storagekit::logError("openFileReader failed %E", error);
        return error;
    }
    error = putOpenFile(client, uploadToken, key, localPath, file, options, result);
    // The reader uses the descriptor until the put returns. Every way out of putOpenFile(), early
    // errors included, comes back to this one close.
    storagekit::fileClose(file);
    return error;
}

// The recorder, the client and the put, for the upload that holds the turn.
storagekit::KitError putFile(RunningUpload& upload, const char* uploadToken, const char* key, const QString& path,
                             storagekit::PutResult* result)
{
    storagekit::FileRecorder recorder;
    const QString tempFolder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    const storagekit::KitError recorderError
        = storagekit::createFileRecorder(QFile::encodeName(tempFolder).toStdString(), &recorder);
    if (!recorderError.ok()) {
        qDebug().noquote() << "create filesystem recorder " << recorderError.code << " : "
                           << QString::fromStdString(recorderError.message);
        return recorderError;
    }
    storagekit::Client client;
    storagekit::clientInit(&client, "placeholder-access-key", "placeholder-secret-key", kitBufferSize);
    storagekit::clientUseAutoRegion(&client, true);

    // These three fields come before the options and the first report, which use them. A missing
    // file has size 0 and still gets a 2 MiB part size; opening it then fails.
    upload.fileSize = QFileInfo(path).size();
    upload.startTime = QDateTime::currentMSecsSinceEpoch();
    upload.partSize = partSizeFor(upload.fileSize);
    const storagekit::PutOptions options = optionsFor(upload.partSize, &recorder);
    reportProgress(upload, 0);
    // The bytes from kitPath() are a temporary that lives until this whole statement ends, so the
    // pointer is good throughout the put.
    const storagekit::KitError error
        = qiniuPutFileWithRecorder(client, uploadToken, key, kitPath(path).constData(), options, result);
    reportProgress(upload, upload.fileSize);
    return error;
}

} // namespace

bool qiniuUploadFile(const char* uploadToken, const char* key, const char* localPathUtf8,
                     std::function<void(qint64, qint64, qint64)> progress, const std::atomic<bool>& cancel)
{
    // Blocks until earlier uploads are done and then for this one. The mutex is not recursive, so
    // the progress function must not start another upload itself.
    std::lock_guard<std::mutex> turn(uploadTurn);
    // Tested after the wait, so an upload cancelled while queued sends nothing.
    if (cancel) {
        qDebug().noquote() << "upload file stopped before it began." << key;
        return false;
    }
    storagekit::globalInit();
    RunningUpload upload;
    upload.qiniuProgressCallback = std::move(progress);
    upload.cancel = &cancel;
    running = &upload;
    storagekit::PutResult result;
    const storagekit::KitError error = putFile(upload, uploadToken, key, QString::fromUtf8(localPathUtf8), &result);
    // `upload` is a local, so the pointer is cleared before it dies and while the turn is still
    // held.
    running = nullptr;
    if (error.ok()) {
        qDebug().noquote() << "upload file" << key << "success.";
        qDebug().noquote() << "key:" << QString::fromStdString(result.key) << "hash:"
                           << QString::fromStdString(result.hash);
        return true;
    }
    qDebug().noquote() << "upload file error." << key << "code=" << error.code << "message="
                       << QString::fromStdString(error.message);
    return false;
}

QString toShortPath(const QString& path)
{
    // Returns the path unchanged, so both branches of kitPath() encode the same name.
    return path;
}
