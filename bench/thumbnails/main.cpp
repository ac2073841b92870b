// Screenshot thumbnails of many waiting devices: the cache's cycle and its pool against the test service,
// which runs as a program of its own and hosts 1080x1920 screenshots over TLS, or the picture of a file for
// every device. The GUI thread reads the pictures as the waiting tiles do, every 250 ms: the tiles in sight
// their pictures, scaled to the tile when the picture is new; the tiles out of sight only whether there is one.
// With a scroll period, the tiles in sight are the next ones after each period (wrapping round), as a user
// scrolling the wall sees them.
// Usage: bench_thumbnails <service program> [devices=1000] [seconds=120] [in sight=200] [picture file]
//        [scroll period s=0] [validators=etag]
// The validators are how the image host names its pictures (the service's --validators: etag, none,
// changing-etag, last-modified).
// Prints every 10 s: cycles, cycle time, downloads per second, MB of picture bytes downloaded per minute, checks
// of new bytes per second, decodes per second, CPU of this process (the cycle, its pool and the GUI thread) in %
// of one core, resident memory, the MB the cache keeps (downloads and decoded pictures), the tiles that have shown
// a picture, the devices with a picture, the pictures held decoded, and for the tiles that came into sight
// meanwhile the median and longest time until they had their picture; at the end the figures over the whole
// run, the peak resident memory and the load average of the machine, and the MB downloaded a minute and the CPU
// once every device had its picture (from the first report that found them all). A wall of large unchanged
// thumbnails:
// a picture file of many megabytes, e.g. 50 devices, 12 in sight. A failed start or a run without downloads
// ends with an error.
#include "benchmeasure.h"
#include "globals.h"
#include "pimagescache.h"
#include "tilepicture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

struct Service {
    QString http;
    QString ca;
    QString token;
};

bool startService(QProcess& process, const QString& program, const QString& picture, const QString& validators,
                  Service& service)
{
    QStringList arguments{QStringLiteral("--validators"), validators};
    if (!picture.isEmpty())
        arguments << QStringLiteral("--screenshot") << picture;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return false;
    while (service.http.isEmpty() || service.ca.isEmpty() || service.token.isEmpty()) {
        if (!process.canReadLine() && !process.waitForReadyRead(10000))
            return false;
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        const QString value = line.section(QLatin1Char(' '), 1);
        if (line.startsWith(QLatin1String("http ")))
            service.http = value;
        else if (line.startsWith(QLatin1String("ca ")))
            service.ca = value;
        else if (line.startsWith(QLatin1String("token ")))
            service.token = value;
    }
    return true;
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench_thumbnails: %s\n", what);
    return 1;
}

QString deviceId(int i)
{
    return QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0'));
}

// The waiting tiles' reads (Phone::offlineTick): in sight the picture, drawn when it is another one than
// the tile shows (scaled to the tile, as the tile's scaling threads do); out of sight whether there is one.
class Tiles {
public:
    Tiles(PImagesCache* cache, int devices, int inSight)
        : cache(cache), inSight(inSight), shownKeys(size_t(devices), 0), cameIntoSight(size_t(devices), -1)
    {
        for (int i = 0; i < devices; ++i)
            ids << deviceId(i);
        clock.start();
        scroll(0);
    }

    void read()
    {
        for (int i = 0; i < ids.size(); ++i) {
            if (!isInSight(i)) {
                cache->hasImage(ids.at(i));
                continue;
            }
            QImage image;
            if (!cache->getImage(ids.at(i), image))
                continue;
            qint64& since = cameIntoSight[size_t(i)];
            if (since >= 0) {
                waits.push_back(double(clock.elapsed() - since));
                since = -1;
            }
            if (image.cacheKey() != shownKeys[size_t(i)]) {
                shownKeys[size_t(i)] = image.cacheKey();
                TilePicture::scaled(image.convertToFormat(QImage::Format_RGB32), 0, tileSize);
            }
        }
    }

    // The next tiles come into sight, from the one after the last in sight.
    void scroll() { scroll((first + inSight) % ids.size()); }

    // Tiles that have shown a picture, and tiles with a picture downloaded.
    int showing() const { return int(std::count_if(shownKeys.cbegin(), shownKeys.cend(), [](qint64 key) { return key != 0; })); }
    int withPicture() const
    {
        return int(std::count_if(ids.cbegin(), ids.cend(), [this](const QString& id) { return cache->hasImage(id); }));
    }

    // The ms from coming into sight to the first read with a picture, of the tiles that had it since the last
    // call.
    std::vector<double> takeWaits() { return std::exchange(waits, {}); }

private:
    bool isInSight(int i) const { return (i - first + ids.size()) % ids.size() < inSight; }

    void scroll(int newFirst)
    {
        first = newFirst;
        for (int i = 0; i < ids.size(); ++i)
            cameIntoSight[size_t(i)] = isInSight(i) ? clock.elapsed() : -1;
    }

    static constexpr QSize tileSize{180, 320};
    PImagesCache* cache;
    int inSight;
    int first = 0;
    QStringList ids;
    std::vector<qint64> shownKeys;
    std::vector<qint64> cameIntoSight; // ms on `clock`; -1: out of sight, or shown since
    std::vector<double> waits;
    QElapsedTimer clock;
};

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').mid(0, 3).join(' ') : QByteArray("?");
}

double mb(qint64 bytes)
{
    return double(bytes) / 1048576.0;
}

// "median/longest" of `ms`, "-" without any.
QByteArray waitFigures(std::vector<double> ms)
{
    if (ms.empty())
        return "-";
    std::sort(ms.begin(), ms.end());
    return QByteArray::number(ms[ms.size() / 2], 'f', 0) + '/' + QByteArray::number(ms.back(), 'f', 0);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return fail("usage: bench_thumbnails <service program> [devices] [seconds] [in sight] [picture file] [scroll period s] "
                    "[validators]");
    const int devices = args.value(2, QStringLiteral("1000")).toInt();
    const int seconds = args.value(3, QStringLiteral("120")).toInt();
    const int inSight = qMin(devices, args.value(4, QStringLiteral("200")).toInt());
    const QString picture = args.value(5);
    const int scrollSeconds = args.value(6, QStringLiteral("0")).toInt();
    const QString validators = args.value(7, QStringLiteral("etag"));
    QProcess process;
    Service service;
    if (!startService(process, args.at(1), picture, validators, service))
        return fail("the test service did not start");
    qputenv("ORVANTA_CA_FILE", service.ca.toUtf8());
    setServiceOrigin(service.http);
    setLoginToken(service.token);
    if (qEnvironmentVariableIsEmpty("BENCH_LOG"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {}); // request logs

    PImagesCache* cache = PImagesCache::instance();
    cache->setDeviceLookup([](const QString&) { return PImagesCache::DeviceStatus::Listed; });
    cache->setImageSize(405, 720);
    for (int i = 0; i < devices; ++i)
        cache->add(deviceId(i));
    Tiles tiles(cache, devices, inSight);

    const qint64 residentBefore = benchmeasure::residentBytes();
    const double cpuBefore = benchmeasure::processCpuMs();
    QElapsedTimer clock;
    clock.start();
    cache->start(300);
    std::printf("devices %d (%d in sight, scrolled every %d s), %s over TLS, host validators %s, store 405x720, pause "
                "300 ms, load %s\n",
                devices, inSight, scrollSeconds,
                picture.isEmpty() ? "1080x1920 PNG screenshots" : qPrintable(QStringLiteral("the screenshot ") + picture),
                qPrintable(validators), loadAverage().constData());
    std::printf("%6s %8s %10s %12s %12s %9s %10s %10s %10s %8s %8s %8s %8s %14s\n", "time s", "cycles", "cycle ms",
                "downloads/s", "MB down/min", "checks/s", "decodes/s", "CPU %", "RSS MB", "kept MB", "showing",
                "pictures", "decoded", "to picture ms");
    QTimer reads;
    QObject::connect(&reads, &QTimer::timeout, [&tiles] { tiles.read(); });
    reads.start(250);
    QTimer scrolls;
    QObject::connect(&scrolls, &QTimer::timeout, [&tiles] { tiles.scroll(); });
    if (scrollSeconds > 0)
        scrolls.start(scrollSeconds * 1000);
    quint64 lastCycles = 0;
    quint64 lastDownloads = 0;
    quint64 lastChecks = 0;
    quint64 lastDecodes = 0;
    quint64 lastBytes = 0;
    double lastCpu = cpuBefore;
    qint64 lastMs = 0;
    qint64 residentMax = 0;
    int reports = 0;
    // When every device first had its picture: ms, bytes downloaded and CPU ms then; -1: not yet.
    qint64 filledMs = -1;
    quint64 filledBytes = 0;
    double filledCpu = 0;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        const qint64 nowMs = clock.elapsed();
        const quint64 cycles = cache->cycles();
        const quint64 downloads = cache->downloads();
        const quint64 checks = cache->checks();
        const quint64 decodes = cache->decodes();
        const quint64 bytes = cache->bytesDownloaded();
        const double cpu = benchmeasure::processCpuMs();
        const double spanMs = double(nowMs - lastMs);
        const qint64 resident = benchmeasure::residentBytes();
        residentMax = qMax(residentMax, resident);
        const quint64 cyclesNow = cycles - lastCycles;
        std::printf("%6.0f %8llu %10.0f %12.1f %12.1f %9.1f %10.1f %10.0f %10.1f %10.1f %8d %8d %8d %14s\n",
                    double(nowMs) / 1000.0, static_cast<unsigned long long>(cycles),
                    cyclesNow ? spanMs / double(cyclesNow) : 0.0, double(downloads - lastDownloads) * 1000.0 / spanMs,
                    mb(qint64(bytes - lastBytes)) * 60000.0 / spanMs, double(checks - lastChecks) * 1000.0 / spanMs,
                    double(decodes - lastDecodes) * 1000.0 / spanMs, (cpu - lastCpu) * 100.0 / spanMs, mb(resident),
                    mb(cache->downloadBytes() + cache->keptBytes()), tiles.showing(), tiles.withPicture(),
                    cache->decodedPictures(), waitFigures(tiles.takeWaits()).constData());
        std::fflush(stdout);
        if (filledMs < 0 && tiles.withPicture() == devices) {
            filledMs = nowMs;
            filledBytes = bytes;
            filledCpu = cpu;
        }
        lastCycles = cycles;
        lastDownloads = downloads;
        lastChecks = checks;
        lastDecodes = decodes;
        lastBytes = bytes;
        lastCpu = cpu;
        lastMs = nowMs;
        if (++reports >= seconds / 10)
            app.quit();
    });
    report.start(10000);
    app.exec();
    reads.stop();
    const double runMs = double(clock.elapsed());
    const double cpuRun = benchmeasure::processCpuMs() - cpuBefore;
    cache->stop();
    process.terminate();
    process.waitForFinished(5000);
    std::printf("over %.0f s: CPU %.0f %% of one core (target < 100 %%), %.1f downloads/s (%.0f %% answered not "
                "modified), %.1f MB downloaded/min, %.1f decodes/s; resident at most %.1f MB (peak %.1f MB, target < "
                "400 MB; %.1f MB before the first cycle); load %s\n",
                runMs / 1000.0, cpuRun * 100.0 / runMs, double(cache->downloads()) * 1000.0 / runMs,
                cache->downloads() ? double(cache->unchanged()) * 100.0 / double(cache->downloads()) : 0.0,
                mb(qint64(cache->bytesDownloaded())) * 60000.0 / runMs, double(cache->decodes()) * 1000.0 / runMs,
                mb(residentMax), mb(benchmeasure::peakResidentBytes()), mb(residentBefore), loadAverage().constData());
    if (filledMs >= 0 && runMs > double(filledMs)) {
        const double filledRunMs = runMs - double(filledMs);
        std::printf("once every device had its picture (from %.0f s): %.1f MB downloaded/min, CPU %.0f %% of one core\n",
                    double(filledMs) / 1000.0, mb(qint64(cache->bytesDownloaded() - filledBytes)) * 60000.0 / filledRunMs,
                    (cpuBefore + cpuRun - filledCpu) * 100.0 / filledRunMs);
    } else {
        std::printf("not every device had its picture by the end\n");
    }
    if (cache->downloads() == 0)
        return fail("no screenshot was downloaded");
    return 0;
}
