// Screenshot thumbnails of many waiting devices: the cache's cycle and its pool against the test service,
// which runs as a program of its own and hosts 1080x1920 screenshots over TLS.
// Usage: bench_thumbnails <service program> [devices=200] [seconds=300]
// Prints every 10 s: cycles, cycle time, downloads per second, CPU of this process (the cycle, its pool
// and an idle GUI thread) and resident memory; a failed start or a run without downloads ends with an error.
#include "benchmeasure.h"
#include "globals.h"
#include "pimagescache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <cstdio>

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

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return fail("usage: bench_thumbnails <service program> [devices] [seconds]");
    const int devices = args.value(2, QStringLiteral("200")).toInt();
    const int seconds = args.value(3, QStringLiteral("300")).toInt();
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
        cache->add(QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0')));

    const qint64 residentBefore = benchmeasure::residentBytes();
    const double cpuBefore = benchmeasure::processCpuMs();
    QElapsedTimer clock;
    clock.start();
    cache->start(300);
    std::printf("devices %d, 1080x1920 PNG screenshots over TLS, store 405x720, pause 300 ms\n", devices);
    std::printf("%6s %8s %10s %12s %10s %10s %8s\n", "time s", "cycles", "cycle ms", "downloads/s", "CPU %", "RSS MB", "stored");
    quint64 lastCycles = 0;
    quint64 lastDownloads = 0;
    double lastCpu = cpuBefore;
    qint64 lastMs = 0;
    for (int elapsed = 10; elapsed <= seconds; elapsed += 10) {
        QThread::sleep(10);
        const qint64 nowMs = clock.elapsed();
        const quint64 cycles = cache->cycles();
        const quint64 downloads = cache->downloads();
        const double cpu = benchmeasure::processCpuMs();
        const double spanMs = double(nowMs - lastMs);
        int stored = 0;
        for (int i = 0; i < devices; ++i) {
            QImage image;
            stored += cache->getImage(QStringLiteral("B%1").arg(i, 5, 10, QLatin1Char('0')), image);
        }
        const quint64 cyclesNow = cycles - lastCycles;
        std::printf("%6d %8llu %10.0f %12.1f %10.0f %10.1f %8d\n", elapsed, static_cast<unsigned long long>(cycles),
                    cyclesNow ? spanMs / double(cyclesNow) : 0.0, double(downloads - lastDownloads) * 1000.0 / spanMs,
                    (cpu - lastCpu) * 100.0 / spanMs, double(benchmeasure::residentBytes()) / 1048576.0, stored);
        std::fflush(stdout);
        lastCycles = cycles;
        lastDownloads = downloads;
        lastCpu = cpu;
        lastMs = nowMs;
    }
    cache->stop();
    process.terminate();
    process.waitForFinished(5000);
    std::printf("resident growth over the run: %.1f MB (before the first cycle: %.1f MB)\n",
                double(benchmeasure::residentBytes() - residentBefore) / 1048576.0, double(residentBefore) / 1048576.0);
    if (cache->downloads() == 0)
        return fail("no screenshot was downloaded");
    return 0;
}
