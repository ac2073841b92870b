// Screenshot thumbnails of many waiting devices: the cache's cycle and its pool against the test service,
// which runs as a program of its own and hosts 1080x1920 screenshots over TLS. The GUI thread reads the
// pictures as the waiting tiles do, every 250 ms: the tiles in sight their pictures, scaled to the tile when
// the picture is new; the tiles out of sight only whether there is one.
// Usage: bench_thumbnails <service program> [devices=1000] [seconds=120] [in sight=200]
// Prints every 10 s: cycles, cycle time, downloads per second, decodes per second, CPU of this process (the
// cycle, its pool and the GUI thread) in % of one core, resident memory, the tiles in sight showing a picture,
// the devices with a picture and the pictures held decoded; at the end the figures over the
// whole run, the peak resident memory and the load average of the machine. A failed start or a run without
// downloads ends with an error.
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
#include <vector>

namespace {

struct Service {
    QString http;
    QString ca;
    QString token;
};

bool startService(QProcess& process, const QString& program, Service& service)
{
    process.start(program, QStringList());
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
    Tiles(PImagesCache* cache, int devices, int inSight) : cache(cache), inSight(inSight), shownKeys(size_t(devices), 0)
    {
        for (int i = 0; i < devices; ++i)
            ids << deviceId(i);
    }

    void read()
    {
        for (int i = 0; i < ids.size(); ++i) {
            if (i >= inSight) {
                cache->hasImage(ids.at(i));
                continue;
            }
            QImage image;
            if (cache->getImage(ids.at(i), image) && image.cacheKey() != shownKeys[size_t(i)]) {
                shownKeys[size_t(i)] = image.cacheKey();
                TilePicture::scaled(image.convertToFormat(QImage::Format_RGB32), 0, tileSize);
            }
        }
    }

    // Tiles in sight that show a picture, and tiles with a picture downloaded.
    int showing() const { return int(std::count_if(shownKeys.cbegin(), shownKeys.cend(), [](qint64 key) { return key != 0; })); }
    int withPicture() const
    {
        return int(std::count_if(ids.cbegin(), ids.cend(), [this](const QString& id) { return cache->hasImage(id); }));
    }

private:
    static constexpr QSize tileSize{180, 320};
    PImagesCache* cache;
    int inSight;
    QStringList ids;
    std::vector<qint64> shownKeys;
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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return fail("usage: bench_thumbnails <service program> [devices] [seconds] [in sight]");
    const int devices = args.value(2, QStringLiteral("1000")).toInt();
    const int seconds = args.value(3, QStringLiteral("120")).toInt();
    const int inSight = qMin(devices, args.value(4, QStringLiteral("200")).toInt());
    QProcess process;
    Service service;
    if (!startService(process, args.at(1), service))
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
    std::printf("devices %d (%d in sight), 1080x1920 PNG screenshots over TLS, store 405x720, pause 300 ms, load %s\n",
                devices, inSight, loadAverage().constData());
    std::printf("%6s %8s %10s %12s %10s %10s %10s %8s %8s %8s\n", "time s", "cycles", "cycle ms", "downloads/s",
                "decodes/s", "CPU %", "RSS MB", "showing", "pictures", "decoded");
    QTimer reads;
    QObject::connect(&reads, &QTimer::timeout, [&tiles] { tiles.read(); });
    reads.start(250);
    quint64 lastCycles = 0;
    quint64 lastDownloads = 0;
    quint64 lastDecodes = 0;
    double lastCpu = cpuBefore;
    qint64 lastMs = 0;
    qint64 residentMax = 0;
    int reports = 0;
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        const qint64 nowMs = clock.elapsed();
        const quint64 cycles = cache->cycles();
        const quint64 downloads = cache->downloads();
        const quint64 decodes = cache->decodes();
        const double cpu = benchmeasure::processCpuMs();
        const double spanMs = double(nowMs - lastMs);
        const qint64 resident = benchmeasure::residentBytes();
        residentMax = qMax(residentMax, resident);
        const quint64 cyclesNow = cycles - lastCycles;
        std::printf("%6.0f %8llu %10.0f %12.1f %10.1f %10.0f %10.1f %8d %8d %8d\n", double(nowMs) / 1000.0,
                    static_cast<unsigned long long>(cycles), cyclesNow ? spanMs / double(cyclesNow) : 0.0,
                    double(downloads - lastDownloads) * 1000.0 / spanMs, double(decodes - lastDecodes) * 1000.0 / spanMs,
                    (cpu - lastCpu) * 100.0 / spanMs, mb(resident), tiles.showing(), tiles.withPicture(),
                    cache->decodedPictures());
        std::fflush(stdout);
        lastCycles = cycles;
        lastDownloads = downloads;
        lastDecodes = decodes;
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
    std::printf("over %.0f s: CPU %.0f %% of one core (target < 100 %%), %.1f downloads/s, %.1f decodes/s; resident at "
                "most %.1f MB (peak %.1f MB, target < 400 MB; %.1f MB before the first cycle); load %s\n",
                runMs / 1000.0, cpuRun * 100.0 / runMs, double(cache->downloads()) * 1000.0 / runMs,
                double(cache->decodes()) * 1000.0 / runMs, mb(residentMax), mb(benchmeasure::peakResidentBytes()),
                mb(residentBefore), loadAverage().constData());
    if (cache->downloads() == 0)
        return fail("no screenshot was downloaded");
    return 0;
}
