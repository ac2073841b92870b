// 16, 64 and 128 tiles on one wall, each streaming from its own simulated phone: at the rate the wall's zoom
// asks for, and with the phones driven to 15 frames/s. Prints frames drawn per tile per second, GUI-thread
// CPU per frame, the client's CPU (the simulated phones' own threads measured apart) and resident memory
// per tile.
//
// Run under X11 or Xvfb: bench_wall_tiles [seconds per run]

#include "benchmeasure.h"
#include "phonefarm.h"
#include "phonepanel.h"
#include "testservice.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

using benchmeasure::processCpuMs;
using benchmeasure::threadCpuMs;

double residentMb()
{
    return benchmeasure::residentBytes() / (1024.0 * 1024.0);
}


// CPU of the simulated phones' threads (named "phone <id>").
double phonesCpuMs()
{
    const double tickMs = 1000.0 / sysconf(_SC_CLK_TCK);
    double total = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("phone ") || !stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
        total += (fields.value(11).toDouble() + fields.value(12).toDouble()) * tickMs; // utime, stime
    }
    return total;
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Counters {
    qint64 frames = 0;
};

void measure(const char* label, int tiles, int seconds, Counters& counters, double memoryPerTileMb)
{
    const qint64 framesBefore = counters.frames;
    const double gui0 = threadCpuMs(), process0 = processCpuMs(), phones0 = phonesCpuMs();
    wait(seconds * 1000);
    const double frames = counters.frames - framesBefore;
    const double gui = threadCpuMs() - gui0;
    const double phones = phonesCpuMs() - phones0;
    const double client = processCpuMs() - process0 - phones;
    std::printf("%4d tiles, %-22s %5.2f frames/tile/s, GUI %.3f ms/frame, client CPU %5.1f%% of a core "
                "(phones %5.1f%%), %.2f MB resident/tile\n",
                tiles, label, frames / tiles / seconds, gui / std::max(1.0, frames), client / seconds / 10,
                phones / seconds / 10, memoryPerTileMb);
}

void run(TestService& service, int count, int seconds)
{
    QStringList ids;
    for (int i = 0; i < count; ++i)
        ids << service.phones().addPhone(QStringLiteral("VM%1").arg(i, 6, 10, QLatin1Char('0')), QSize(720, 1280), 15);
    const double baseline = residentMb();
    Counters counters;
    {
        PhonePanel wall;
        wall.resize(1900, 1700); // every tile in sight, so none pauses its cast
        wall.show();
        for (int i = 0; i < count; ++i) {
            auto tile = wall.addPhone(ids[i], i, ids[i], QString(), i, QRectF(0, 0, 101, 191));
            tile->setOnOff(true);
            tile->creatCloudPhone(service.phones().phone(ids[i]).connectionString());
            QObject::connect(tile->stream().get(), &CloudPhoneBaseSpace::CloudPhoneBase::ImageUpdate, &wall,
                             [&counters] { ++counters.frames; });
        }
        wait(3000);
        const double perTile = (residentMb() - baseline) / count;
        measure("zoom 0 (4 frames/s):", count, seconds, counters, perTile);
        for (const auto& tile : wall.phones())
            tile->stream()->setVideoLevel(-1, 0, 144, 256, 0, 256, 15);
        wait(1000);
        measure("phones at 15 frames/s:", count, seconds, counters, (residentMb() - baseline) / count);
    }
    for (const QString& id : ids)
        service.phones().removePhone(id);
    wait(500);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    TestService service;
    if (!service.start())
        return 1;
    for (int count : {16, 64, 128})
        run(service, count, seconds);
    return 0;
}
