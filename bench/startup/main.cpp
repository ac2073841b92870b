// The client's start-up with 8 and with 64 phones, each size in a fresh process of its own: the real main window
// built signed in by token, with "showMax" on, in an application folder of its own. The simulated phones run in
// the test service's own process, so nothing they do counts as the client's. Prints the time from the start of
// construction to the first row in the list, to the first streaming tile (its row ticked the moment it
// appears) and to every tile streaming once every row is ticked, and the resident memory (VmRSS) with the rows
// listed and with every tile streaming. A tile streams when its player is connected and, in sight, it has
// drawn a picture. Targets: the first streaming tile within 3 s of the start and 1.5 s of its tick; memory at most
// 2 MB per tile plus 200 MB.
//
// Run under X11 or Xvfb with the environment of scripts/env.sh:  bench_startup   (8, then 64 phones)
// One run alone:  bench_startup --run N

#include "benchservice.h"
#include "clientworkers.h"
#include "devicemanager.h"
#include "globals.h"
#include "mainwindow.h"
#include "phone.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using benchservice::fail;
using benchservice::waitUntil;
using DevicePtr = QSharedPointer<Device::DevicePhone>;

constexpr double firstTileTargetS = 3.0;
constexpr double afterTickTargetS = 1.5;
constexpr double perTileTargetMb = 2.0;
constexpr double baseTargetMb = 200.0;
constexpr int waitLimitMs = 120000;

// VmRSS of this process, in MB.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        fail("cannot read /proc/self/status");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    fail("no VmRSS in /proc/self/status");
}

// The application folder as the user's: the shipped style sheet, the themes and "showMax" on.
void prepareFolder(const QTemporaryDir& folder)
{
    if (!folder.isValid() || !QDir::setCurrent(folder.path()) || !QDir().mkpath(QStringLiteral("resource/main"))
        || !QFile::copy(QStringLiteral(ORV_STYLE_SHEET), QStringLiteral("resource/main/main.qss")))
        fail("cannot prepare the application folder");
    QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).setValue(QStringLiteral("showMax"), true);
    loadThemeColors();
}

QList<DevicePtr> listedRows()
{
    QList<DevicePtr> rows;
    for (const DevicePtr& dev : Device::DeviceManager::instance()->getDeviceList()) {
        if (dev->getListItem())
            rows << dev;
    }
    return rows;
}

void tick(const DevicePtr& dev)
{
    QMetaObject::invokeMethod(dev->getListItem().data(), "pSetChecked", Qt::QueuedConnection, Q_ARG(bool, true));
}

bool streaming(const DevicePtr& dev)
{
    const std::shared_ptr<Phone> tile = dev->getPhone();
    return tile && tile->isSucReconnect() && (tile->paintedPictures() > 0 || !tile->isInVisibleArea());
}

int streamingCount(const QList<DevicePtr>& rows)
{
    return int(std::count_if(rows.cbegin(), rows.cend(), streaming));
}

int tilesInSight(const QList<DevicePtr>& rows)
{
    return int(std::count_if(rows.cbegin(), rows.cend(), [](const DevicePtr& dev) {
        const std::shared_ptr<Phone> tile = dev->getPhone();
        return tile && tile->isInVisibleArea();
    }));
}

double seconds(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() / 1e9;
}

void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.elapsed() >= ms; }, ms + waitLimitMs, "the event loop stalled");
}

int runOne(int phones)
{
    benchservice::ServiceProcess service(phones);
    QTemporaryDir folder;
    prepareFolder(folder);
    setServiceOrigin(service.baseUrl);
    setLoginToken(service.token);
    const double residentBefore = residentMb();

    QElapsedTimer sinceStart;
    sinceStart.start();
    auto* window = new MainWindow;
    const double builtS = seconds(sinceStart);
    if (!window->signedIn())
        fail("the token was refused");

    waitUntil([] { return !listedRows().isEmpty(); }, waitLimitMs, "no row within two minutes");
    const double firstRowS = seconds(sinceStart);
    const DevicePtr first = listedRows().first();
    tick(first);
    QElapsedTimer sinceTick;
    sinceTick.start();
    waitUntil([&] { return streaming(first); }, waitLimitMs, "the first tile did not stream within two minutes");
    const double firstTileS = seconds(sinceStart);
    const double firstAfterTickS = seconds(sinceTick);

    waitUntil([&] { return listedRows().size() == phones; }, waitLimitMs, "not every row listed within two minutes");
    settle(1000);
    const double rowsMb = residentMb();
    const QList<DevicePtr> rows = listedRows();
    const int streamingBefore = streamingCount(rows);
    QElapsedTimer sinceAllTicked;
    sinceAllTicked.start();
    for (const DevicePtr& dev : rows)
        tick(dev);
    waitUntil([&] { return streamingCount(rows) == phones; }, waitLimitMs, "not every tile streamed within two minutes");
    const double allS = seconds(sinceStart);
    const double allAfterTickS = seconds(sinceAllTicked);
    settle(2000);
    const double allMb = residentMb();
    const double memoryTargetMb = perTileTargetMb * phones + baseTargetMb;

    std::printf("%d phones: window built in %.2f s; first row %.2f s; first streaming tile %.2f s (target %.1f s), "
                "%.2f s after its tick (target %.1f s); every tile streaming %.2f s, %.2f s after all were ticked "
                "(%d of %d in sight)\n",
                phones, builtS, firstRowS, firstTileS, firstTileTargetS, firstAfterTickS, afterTickTargetS, allS,
                allAfterTickS, tilesInSight(rows), phones);
    std::printf("%d phones: resident %.0f MB before the window, %.0f MB with the rows (%d tile streaming), "
                "%.0f MB with every tile streaming (target at most %.0f MB), %.2f MB per further tile\n",
                phones, residentBefore, rowsMb, streamingBefore, allMb, memoryTargetMb,
                (allMb - rowsMb) / qMax(1, phones - streamingBefore));
    std::fflush(stdout);

    delete window; // stops the workers, as the client's end does
    if (!ClientWorkers::stoppedCleanly()) {
        std::fflush(nullptr);
        std::_Exit(1);
    }
    return 0;
}

// Each size in a fresh process, so its figures are its own (the client's singletons live once per process).
void runInFreshProcess(const QString& self, int phones)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(self, {QStringLiteral("--run"), QString::number(phones)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        fail("a run failed");
}

} // namespace

int main(int argc, char** argv)
{
    // As the client starts.
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--run"))
        return runOne(qMax(1, args[2].toInt()));
    for (int phones : {8, 64})
        runInFreshProcess(app.applicationFilePath(), phones);
    return 0;
}
