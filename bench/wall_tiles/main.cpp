// Walls of streaming tiles, each size in a fresh process of its own: 16, 64 and 128 tiles with their phones at
// 15 frames/s, and 512 tiles at the zoom-0 band (4 frames/s). The simulated phones run in the test service's
// own process; the client scans the device list and asks for each phone's connection as it does for a user.
// Prints the frames the phones really sent and the frames drawn (paints of a new picture) per tile per second
// over the measured time, the CPU of the whole client process (every thread) and its resident memory per
// tile (after the tiles streamed, minus before them). Targets: 128 tiles at 15 frames/s draw at least 14.5
// frames/tile/s under 50 % of one core and 2 MB per tile; 512 tiles at zoom 0 hold 4 frames/s under one core.
//
// Run under X11 or Xvfb (a screen of at least 1920x1800 shows 128 tiles at once):
//   bench_wall_tiles [seconds per run]
// One run alone (ORVANTA_BENCH_SCREENSHOT=file.png saves what the wall showed):
//   bench_wall_tiles --run tiles fps seconds [zoom]

#include "benchmeasure.h"
#include "benchservice.h"
#include "phonepanel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

using benchservice::fail;

struct Run {
    int tiles;
    int fps; // 0: what the zoom band asks for
    int zoom = 0;
};

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

quint64 paintedPictures(PhonePanel& wall)
{
    quint64 total = 0;
    for (const auto& tile : wall.phones())
        total += tile->paintedPictures();
    return total;
}

int tilesInSight(PhonePanel& wall)
{
    return wall.getViewItemsCount();
}

// Until every tile in sight has drawn a picture; a minute at most.
void waitForFirstPictures(PhonePanel& wall)
{
    QElapsedTimer clock;
    clock.start();
    const auto allDrawn = [&wall] {
        for (const auto& tile : wall.phones())
            if (tile->isInVisibleArea() && tile->paintedPictures() == 0)
                return false;
        return true;
    };
    while (!allDrawn()) {
        if (clock.elapsed() > 60000)
            fail("no frame within 60 s");
        wait(100);
    }
}

int runOne(const Run& run, int seconds)
{
    benchservice::ServiceProcess service(run.tiles);
    const qint64 residentBefore = benchmeasure::residentBytes();
    const QStringList connections = service.signInAndScan(run.tiles);
    PhonePanel wall;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    wall.resize(screen.width() - 20, screen.height() - 20);
    wall.setZoom(run.zoom);
    wall.show();
    for (int i = 0; i < run.tiles; ++i) {
        const QString id = QStringLiteral("VM%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        wall.addPhone(id, i + 1, id, QString(), i, QRectF(0, 0, 101, 191))->setOnOff(true);
    }
    wall.relayout();
    const auto tiles = wall.phones();
    for (int i = 0; i < run.tiles; ++i)
        tiles[i]->creatCloudPhone(connections[i]);
    waitForFirstPictures(wall);
    if (run.fps > 0)
        for (const auto& tile : tiles)
            tile->stream()->setVideoLevel(-1, 0, 144, 256, 0, 256, run.fps);
    wait(2000);
    const double memoryPerTileMb = (benchmeasure::residentBytes() - residentBefore) / 1048576.0 / run.tiles;

    const int inSight = tilesInSight(wall);
    const quint64 painted0 = paintedPictures(wall);
    const quint64 offered0 = service.framesSent();
    const double cpu0 = benchmeasure::processCpuMs();
    QElapsedTimer clock;
    clock.start();
    wait(seconds * 1000);
    const double elapsedS = clock.nsecsElapsed() / 1e9;
    const double cpuMs = benchmeasure::processCpuMs() - cpu0;
    const quint64 painted = paintedPictures(wall) - painted0;
    const quint64 offered = service.framesSent() - offered0;
    if (painted == 0)
        fail("no frame drawn while measuring");
    std::printf("%4d tiles (%d in sight), phones at %s: offered %5.2f, drawn %5.2f frames/tile/s (per tile in "
                "sight); client CPU %5.1f%% of one core; %.2f MB resident per tile\n",
                run.tiles, inSight, run.fps > 0 ? qPrintable(QStringLiteral("%1 frames/s").arg(run.fps)) : "the zoom-0 band",
                offered / elapsedS / run.tiles, painted / elapsedS / qMax(1, inSight), cpuMs / elapsedS / 10,
                memoryPerTileMb);
    std::fflush(stdout);
    // A look at what was measured, when asked for.
    const QString shot = qEnvironmentVariable("ORVANTA_BENCH_SCREENSHOT");
    if (!shot.isEmpty() && !wall.grab().save(shot))
        fail("cannot save the screenshot");
    return 0;
}

// Each run in a fresh process, so its memory figure is its own.
void runInFreshProcess(const QString& self, const Run& run, int seconds)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(self, {QStringLiteral("--run"), QString::number(run.tiles), QString::number(run.fps),
                       QString::number(seconds)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        fail("a run failed");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false")); // a line per tile and state otherwise
    const QStringList args = app.arguments();
    // --run tiles fps seconds [zoom]
    if (args.size() >= 5 && args[1] == QLatin1String("--run"))
        return runOne({args[2].toInt(), args[3].toInt(), args.value(5).toInt()}, args[4].toInt());
    const int seconds = args.size() > 1 ? qMax(1, args[1].toInt()) : 5;
    for (const Run& run : {Run{16, 15}, Run{64, 15}, Run{128, 15}, Run{512, 0}})
        runInFreshProcess(app.applicationFilePath(), run, seconds);
    return 0;
}
