#pragma once
// Screenshot thumbnails of the phones whose tiles wait for their live stream. Tiles register their ids and
// read the pictures (GUI thread); the cycle on the cache's own thread asks the service for screenshot
// addresses of every waiting device and downloads the ready ones on a pool of at most 5 threads.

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

    void add(const QString& id);
    void remove(const QString& id);
    bool getImage(const QString& id, QImage& out);
    void setImageSize(int w, int h);
    QSize imageSize();

protected:
    void run() override;

private:
    PImagesCache();
    void runCycle();
    QStringList idsToRequest();
    void startDownload(const QString& id, const QString& url);
    void download(const QString& id, const QString& url);

    QMutex entriesLock;
    QMap<QString, QImage> entries;
    int thumbWidth = 0;
    int thumbHeight = 0;
    QSet<QString> inFlight; // devices with a download running, under entriesLock: one at a time each

    QMutex lookupLock;
    DeviceLookup deviceLookup; // under lookupLock
    QThreadPool pool;
    std::atomic_bool running{false};
    std::atomic_bool stopping{false};
    std::atomic<quint64> cycleCount{0};
    std::atomic<quint64> downloadCount{0};
    int pauseMs = 10;
    QMutex pauseLock;
    QWaitCondition wake;
};
