#pragma once
// Screenshot thumbnails of the phones whose tiles wait for their live stream. Tiles register their ids and
// read the pictures (GUI thread); the cycle on the cache's own thread asks the service for screenshot
// addresses of every waiting device and downloads the ready ones on a pool of at most 5 threads.
// A download is kept as it came (compressed); it is decoded, straight to the store size, only for the tiles
// that read it, that is the tiles in sight, and only when its bytes or the size changed. Kept downloads and
// those in flight hold no more than maxDownloadBytes together: beyond it the bytes of pictures decoded already
// go first, then those read longest ago, each leaving its digest and its host's name of it; a download that finds
// no room waits until there is room for what it wanted. A picture the host named by an ETag is asked for again
// with If-None-Match, one it dated by Last-Modified with If-Modified-Since, each only at the address that named
// it, so an unchanged one comes as 304 without its bytes; a tile in sight whose bytes went gets them again whole
// with the next cycle. Where the host names nothing, or names the same bytes anew, a device whose picture came
// back whole and the same is asked less often (UnchangedBackoff) until its picture changes or the service names
// another screenshot. Once a cycle, the memory of large buffers let go since (downloads not kept, kept bytes that
// went, a decode's working copy) goes back to the system, which the C library would keep for later allocations.
// Decodes on the pool hold no more memory together than the decoder's budget for all decodes at once
// (picturedecode.h). A decoded picture stays while its tile waits, so no tile waits twice for the same picture:
// only beyond maxKeptBytes of kept pictures do those read longest ago go, never one a tile in sight reads.
// A download is checked once and decoded from that check's result, never checked again. A download that
// brought no picture (refused by the check or by its decoder) is not repeated for the same screenshot (the
// service's task and address), the same bytes are not checked again, and a device's downloads back off while
// they bring none.

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include "downloadbackoff.h"
#include "picturedecode.h"

#include <atomic>
#include <functional>
#include <limits>
#include <optional>

struct CurlResult;

class PImagesCache : public QThread {
    Q_OBJECT
public:
    // How the cycle sees a registered id: Unknown ids stay registered but are not asked for, Gone ones
    // (no longer in the service list) are dropped.
    enum class DeviceStatus { Unknown, Listed, Gone };
    using DeviceLookup = std::function<DeviceStatus(const QString& id)>;
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    static PImagesCache* instance();

    // Called from the cycle's thread; replacing it waits until a lookup in progress has finished, so the
    // registry behind the old one may go afterwards. Empty: every id is Unknown.
    void setDeviceLookup(DeviceLookup lookup);
    // The time of reads and back-offs; empty: monotonicMs().
    void setClock(Clock clock);
    // Starts the cycle with this pause between cycles; only the first call counts.
    void start(int intervalMs);
    // Ends the cycle and waits for it and its downloads (a download in progress is aborted), each at most
    // `timeoutMs`; false when one still runs then. start may follow.
    bool stop(int timeoutMs = -1);
    int interval() const { return pauseMs; }
    // Cycles and downloads (with or without a picture) completed so far, and the downloads whose new bytes
    // were checked.
    quint64 cycles() const { return cycleCount; }
    quint64 downloads() const { return downloadCount; }
    quint64 checks() const { return checkCount; }
    // Body bytes the downloads have received so far, and the downloads the host answered "not modified".
    quint64 bytesDownloaded() const { return bytesDownloadedCount; }
    quint64 unchanged() const { return unchangedCount; }
    // The downloads put off for want of room.
    quint64 deferred() const { return deferredCount; }
    // Screenshots refused so far: the check or the decoder found no picture in what their download brought.
    quint64 refusals() const { return refusalCount; }
    // The times the cycle handed the memory of large buffers back to the system.
    quint64 memoryReturns() const { return memoryReturnCount; }

    // A picture read within this time is in sight: tiles in sight read theirs every 250 ms.
    static constexpr qint64 inSightMs = 1500;
    // Beyond this many bytes of decoded pictures, those no tile in sight reads go, the one read longest ago
    // first.
    static constexpr qint64 maxKeptBytes = 64 * 1024 * 1024;
    // The longest one download may take; stop() aborts it sooner.
    static constexpr int downloadLimitMs = 10000;
    // The most bytes one download may bring; a longer one is no picture.
    static constexpr qint64 maxPictureBytes = 16 * 1024 * 1024;
    // The most bytes the downloads kept and those in flight hold together; a download that finds no room
    // beyond it is tried again once the bytes it wanted fit.
    static constexpr qint64 maxDownloadBytes = 32 * 1024 * 1024;
    static_assert(maxDownloadBytes >= maxPictureBytes, "one picture always fits");
    // A buffer of this many bytes or more that went has its memory handed back to the system at the cycle's end.
    static constexpr qint64 largeBufferBytes = 1024 * 1024;

    void add(const QString& id);
    void remove(const QString& id);
    // For a tile in sight: the picture, decoded to the store size. A picture downloaded but not (or not at this
    // size) decoded yet is decoded on the pool and comes with a later read; until then the previous one, if any.
    bool getImage(const QString& id, QImage& out);
    // For a tile out of sight: whether a picture was downloaded; nothing is decoded.
    bool hasImage(const QString& id);
    void setImageSize(int w, int h);
    QSize imageSize();
    // Decodes so far (of a download, or of the same bytes at another size), those started and not yet ended,
    // reads by tiles in sight so far, and the pictures held decoded now with their bytes.
    quint64 decodes() const { return decodeCount; }
    int decodesRunning() const { return runningDecodes; }
    quint64 reads() const { return readCount; }
    int decodedPictures();
    qint64 keptBytes();
    // Bytes of the downloads kept, of those kept and in flight now, and the most of both at once so far.
    qint64 keptDownloadBytes();
    qint64 downloadBytes();
    qint64 peakDownloadBytes();

protected:
    void run() override;

private:
    // How the host named the picture it served at `url`, to ask whether it is still the same: sent as
    // If-None-Match, or as If-Modified-Since where the host gave no ETag.
    struct Validator {
        QByteArray etag;
        QByteArray lastModified;
        QString url;
        bool isEmpty() const { return etag.isEmpty() && lastModified.isEmpty(); }
    };
    struct Thumbnail {
        CheckedPicture picture;  // the last downloaded picture, as it came, and its check; empty once its bytes went
        QByteArray digest;       // of the last downloaded picture's bytes
        quint64 version = 0;     // counts the changes of `digest`; 0: nothing downloaded
        QImage image;            // decoded for the tiles in sight, RGB32
        quint64 imageVersion = 0;
        QSize imageBox;          // the store size `image` was decoded for
        qint64 lastRead = std::numeric_limits<qint64>::min() / 2; // of the last getImage
        bool decoding = false;
        QString shot;            // the screenshot `picture` came from (screenshotKey)
        Validator validator;     // of the last picture
        bool wantsBytes = false; // a tile in sight needs a decode whose bytes went: the next download is whole
        QString refusedShot;     // a screenshot whose download brought no picture: not downloaded again
        QByteArray refusedDigest; // of the last bytes that were no picture: not checked again
        DownloadBackoff backoff;
        UnchangedBackoff unchangedWait; // while downloads of `unchangedShot` bring the same bytes whole
        QString unchangedShot;
        qint64 roomWanted = 0;   // the bytes the last download found no room for; 0: it found room
    };
    // What a download brought; Unchanged: the picture the entry has, whole, though asked with the host's name of
    // it or from a host that names none; Stopped: cut short by stop(), which tells nothing of the host; Deferred:
    // no room for its bytes.
    enum class Outcome { Picture, Unchanged, NoPicture, Failed, Stopped, Deferred };
    // A download in progress and the bytes of maxDownloadBytes its buffer holds.
    struct Download {
        QString id;
        QString url;
        QString shot;      // the screenshot `url` shows (screenshotKey)
        Validator validator{}; // empty: a whole download
        qint64 held = 0;
        qint64 wanted = 0; // the capacity it found no room for
        qint64 buffer = 0; // the capacity its body's buffer grew to; 0 once the entry keeps that buffer
        bool outOfRoom = false;
    };

    PImagesCache();
    void runCycle();
    QStringList idsToRequest();
    // Under entriesLock: the current time.
    qint64 now() const;
    // `shot` is the screenshot `url` shows (screenshotKey).
    void startDownload(const QString& id, const QString& url, const QString& shot);
    void download(Download load);
    // The transfer of `load` and what it brought.
    Outcome transfer(Download& load);
    // The host's name of the entry's picture at `url`; empty when the download must bring the bytes.
    Validator validatorFor(const QString& id, const QString& url);
    // Under entriesLock: whether a download of `shot` for the entry may start now.
    bool mayDownload(const Thumbnail& entry, const QString& shot) const;
    Outcome outcomeOf(Download& load, CurlResult& transfer);
    // Grows what `load` holds to `capacity`; false when there is no room for it.
    bool holdDownloadBytes(Download& load, qint64 capacity);
    // Under entriesLock: hands the bytes `load` holds back.
    void release(Download& load);
    // Stores downloaded picture bytes that differ from the entry's, once checked, and decodes them when a tile
    // in sight reads it.
    Outcome keepDownload(Download& load, QByteArray bytes, const Validator& validator);
    // Under entriesLock: what is known of these bytes without a check; nullopt when they need one.
    std::optional<Outcome> knownBytes(Thumbnail& entry, const Download& load, const QByteArray& digest,
                                      const Validator& validator);
    Outcome storeDownload(Download& load, const CheckedPicture& picture, const QByteArray& digest,
                          const Validator& validator);
    // What a whole download of the bytes the entry has already was worth, the host having named them `validator`.
    static Outcome sameBytesOutcome(const Download& load, const Validator& validator);
    // Under entriesLock: the back-offs, the refused screenshot and the room wanted after `load`.
    void settleDownload(Thumbnail& entry, Outcome outcome, const Download& load);
    // Under entriesLock: its picture is not that of its bytes at `box`, and none is being decoded.
    static bool needsDecode(const Thumbnail& entry, const QSize& box);
    // Under entriesLock: its picture is decoded at `box`.
    static bool isDecoded(const Thumbnail& entry, const QSize& box);
    // Under entriesLock: marks the entry as decoding; the caller decodes.
    void claimDecode(Thumbnail& entry);
    // Under entriesLock: lets kept downloads go until `bytes` more fit maxDownloadBytes beside those kept and in
    // flight; false when they do not even then.
    bool makeRoomForDownloads(qint64 bytes);
    // Under entriesLock: whether makeRoomForDownloads(bytes) would find room.
    bool roomCanBeMade(qint64 bytes) const;
    qint64 keptDownloadBytesLocked() const;
    // Under entriesLock: the entry's bytes go.
    void letGoOfBytes(Thumbnail& entry);
    // A buffer of `bytes` went: large ones are handed back at the cycle's end.
    void noteLetGo(qint64 bytes);
    void notePeak();
    // Decodes the entry's picture (taken under entriesLock by the caller) and stores it if it is still the
    // entry's; bytes that decode to nothing are refused as no picture, as those that fail the check.
    bool decodeInto(const QString& id, const CheckedPicture& picture, quint64 version, const QSize& box);
    // Under entriesLock: lets pictures go, those read longest ago first, until the kept ones fit maxKeptBytes
    // or only pictures in sight are left.
    void letGoBeyondBudget();

    QMutex entriesLock;
    Clock clock; // under entriesLock
    QMap<QString, Thumbnail> entries;
    int thumbWidth = 0;
    int thumbHeight = 0;
    QSet<QString> inFlight; // devices with a download running, under entriesLock: one at a time each
    qint64 inFlightBytes = 0; // under entriesLock: what the downloads running hold of maxDownloadBytes
    qint64 peakBytes = 0;     // under entriesLock
    quint64 lastVersion = 0; // under entriesLock; versions are unique across entries, a re-added id included

    QMutex lookupLock;
    DeviceLookup deviceLookup; // under lookupLock
    QThreadPool pool;
    std::atomic_bool running{false};
    std::atomic_bool stopping{false};
    std::atomic<quint64> cycleCount{0};
    std::atomic<quint64> downloadCount{0};
    std::atomic<quint64> checkCount{0};
    std::atomic<quint64> bytesDownloadedCount{0};
    std::atomic<quint64> unchangedCount{0};
    std::atomic<quint64> deferredCount{0};
    std::atomic<quint64> refusalCount{0};
    std::atomic<quint64> memoryReturnCount{0};
    std::atomic_bool largeLetGo{false}; // since the last return of memory
    std::atomic<quint64> decodeCount{0};
    std::atomic_int runningDecodes{0};
    std::atomic<quint64> readCount{0};
    int pauseMs = 10;
    QMutex pauseLock;
    QWaitCondition wake;
};
