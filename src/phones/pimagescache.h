#pragma once
// Screenshot thumbnails of the phones whose tiles wait for their live stream. Tiles register their ids and
// read the pictures (GUI thread); the cycle on the cache's own thread asks the service for screenshot
// addresses of every waiting device and downloads the ready ones on a pool of at most 5 threads.
// A download is kept as it came (compressed); it is decoded, straight to the store size, only for the tiles
// that read it, that is the tiles in sight, and only when its bytes or the size changed. Decodes on the pool
// hold no more memory together than the decoder's budget for all decodes at once (picturedecode.h). A picture nobody
// read for a while is let go again; its bytes stay.

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <functional>

class PImagesCache : public QThread {
    Q_OBJECT
public:
    // How the cycle sees a registered id: Unknown ids stay registered but are not asked for, Gone ones
    // (no longer in the service list) are dropped.
    enum class DeviceStatus { Unknown, Listed, Gone };
    using DeviceLookup = std::function<DeviceStatus(const QString& id)>;

    static PImagesCache* instance();

    // Called from the cycle's thread; replacing it waits until a lookup in progress has finished, so the
    // registry behind the old one may go afterwards. Empty: every id is Unknown.
    void setDeviceLookup(DeviceLookup lookup);
    // Starts the cycle with this pause between cycles; only the first call counts.
    void start(int intervalMs);
    // Ends the cycle and waits for it and its downloads (a download in progress is aborted), each at most
    // `timeoutMs`; false when one still runs then. start may follow.
    bool stop(int timeoutMs = -1);
    int interval() const { return pauseMs; }
    // Cycles and downloads (with or without a picture) completed so far.
    quint64 cycles() const { return cycleCount; }
    quint64 downloads() const { return downloadCount; }

    // How long a decoded picture is kept after its last read.
    static constexpr qint64 keepUnreadMs = 1500;
    // The longest one download may take; stop() aborts it sooner.
    static constexpr int downloadLimitMs = 10000;

    void add(const QString& id);
    void remove(const QString& id);
    // For a tile in sight: the picture, decoded to the store size. A picture downloaded but not (or not at this
    // size) decoded yet is decoded on the pool and comes with a later read; until then the previous one, if any.
    bool getImage(const QString& id, QImage& out);
    // For a tile out of sight: whether a picture was downloaded; nothing is decoded.
    bool hasImage(const QString& id);
    void setImageSize(int w, int h);
    QSize imageSize();
    // Decodes so far (of a download, or of the same bytes at another size), reads by tiles in sight so far,
    // and the pictures held decoded now.
    quint64 decodes() const { return decodeCount; }
    quint64 reads() const { return readCount; }
    int decodedPictures();

protected:
    void run() override;

private:
    struct Thumbnail {
        QByteArray bytes;        // the last downloaded picture, as it came
        quint64 version = 0;     // counts the changes of `bytes`; 0: nothing downloaded
        QImage image;            // decoded for the tiles in sight, RGB32
        quint64 imageVersion = 0;
        QSize imageBox;          // the store size `image` was decoded for
        qint64 lastRead = -keepUnreadMs - 1; // monotonic ms of the last getImage
        bool decoding = false;
    };

    PImagesCache();
    void runCycle();
    QStringList idsToRequest();
    void startDownload(const QString& id, const QString& url);
    void download(const QString& id, const QString& url);
    // Stores downloaded picture bytes that differ from the entry's, once checked, and decodes them when a tile
    // in sight reads it.
    void keepDownload(const QString& id, QByteArray bytes);
    bool sameAsKept(const QString& id, const QByteArray& bytes);
    // Under entriesLock: the entry is read by a tile in sight and its picture is not that of its bytes at `box`.
    static bool needsDecode(const Thumbnail& entry, const QSize& box, qint64 now);
    // Decodes the entry's bytes (taken under entriesLock by the caller) and stores the picture if they are
    // still the entry's.
    void decodeInto(const QString& id, const QByteArray& bytes, quint64 version, const QSize& box);
    void dropUnreadPictures();

    QMutex entriesLock;
    QMap<QString, Thumbnail> entries;
    int thumbWidth = 0;
    int thumbHeight = 0;
    QSet<QString> inFlight; // devices with a download running, under entriesLock: one at a time each
    quint64 lastVersion = 0; // under entriesLock; versions are unique across entries, a re-added id included

    QMutex lookupLock;
    DeviceLookup deviceLookup; // under lookupLock
    QThreadPool pool;
    std::atomic_bool running{false};
    std::atomic_bool stopping{false};
    std::atomic<quint64> cycleCount{0};
    std::atomic<quint64> downloadCount{0};
    std::atomic<quint64> decodeCount{0};
    std::atomic<quint64> readCount{0};
    int pauseMs = 10;
    QMutex pauseLock;
    QWaitCondition wake;
};
