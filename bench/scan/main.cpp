// The device-list scan with many devices. The local service lists 1,000, 10,000 and 100,000 devices;
// for each size this prints the time from asking for a scan to a registry and list view that are up to date,
// for the first scan (every device new, the list sorted and placed at its end as the main window has it
// done), a rescan in which nothing changed and one in which 1% of the rows changed: wall time (scan thread:
// fetch and parse, then the GUI thread) and the GUI thread's CPU time; for the first scan also the longest
// single event the GUI thread handled (wall time, and what it was) and the longest a 10 ms timer on
// the GUI thread waited past its time (how long the window could not answer); the parse alone; and the
// memory per device (resident set before and after the first scan, /proc/self/statm).
// Targets: a first scan of 100,000 devices with no GUI-thread event longer than 50 ms and under 600 ms of
// GUI-thread CPU; a rescan of 10,000 devices no slower than 42 ms of GUI-thread time, of 100,000 under 500 ms.
// Every wait is bounded: a scan that does not complete stops the benchmark with an error.
//
// Run under X11 or Xvfb: bench_scan [devices...] (default 1000 10000 100000)

#include "benchmeasure.h"
#include "devicemanager.h"
#include "globals.h"
#include "makedevphone.h"
#include "phonepanel.h"
#include "plistview.h"
#include "scanthread.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace {

using benchmeasure::residentBytes;
using benchmeasure::threadCpuMs;

struct Timing {
    double wallMs = 0;   // from asking for the scan to registry and rows up to date
    double guiCpuMs = 0; // GUI thread CPU in that time
};

struct LongestEvent {
    double wallMs = 0;
    QByteArray what;
};

// Times every event the GUI thread handles, the outermost delivery only (events sent while one is handled
// belong to it), and keeps the longest since the last reset. Wall time only: the thread's CPU clock is a
// system call, and two per event would be a good part of the GUI thread's time being measured.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (depth > 0)
            return deliver(receiver, event);
        QElapsedTimer clock;
        clock.start();
        const int type = event->type(); // the event may be gone once delivered
        const char* const className = receiver->metaObject()->className();
        const bool handled = deliver(receiver, event);
        const double wallMs = clock.nsecsElapsed() / 1e6;
        if (wallMs > longest.wallMs)
            longest = {wallMs, QByteArray(className) + " event " + QByteArray::number(type)};
        return handled;
    }

    LongestEvent takeLongest() { return std::exchange(longest, LongestEvent()); }

private:
    bool deliver(QObject* receiver, QEvent* event)
    {
        ++depth;
        const bool handled = QApplication::notify(receiver, event);
        --depth;
        return handled;
    }

    int depth = 0;
    LongestEvent longest;
};

// How late a 10 ms timer on the GUI thread fires at worst while it runs: the longest the window could not
// have answered a click.
class TimerProbe {
public:
    TimerProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            lateMs = qMax(lateMs, sinceLast.nsecsElapsed() / 1e6 - intervalMs);
            sinceLast.start();
        });
        sinceLast.start();
        timer.start(intervalMs);
    }

    double worstLateMs() const { return lateMs; }

private:
    static constexpr int intervalMs = 10;
    QTimer timer;
    QElapsedTimer sinceLast;
    double lateMs = 0;
};

// Set while runUntil waits: looks at its condition at once.
std::function<void()> recheck;

// Runs the event loop until `done` holds; two minutes at most. The loop sleeps between events and looks at
// `done` when a scan's counts arrive (through recheck) and every 100 ms: a loop that polled without sleeping,
// or often, would count its own waking as the GUI thread's time.
void runUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
            return;
        }
        if (clock.elapsed() > 120000) {
            std::fprintf(stderr, "benchmark failed: no complete scan within 120 s\n");
            std::exit(1);
        }
    });
    recheck = [&] {
        if (done())
            loop.quit();
    };
    check.start(100);
    if (!done())
        loop.exec();
    recheck = nullptr;
}

Timing measure(ScanThread& scanner, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    const double cpu0 = threadCpuMs();
    QMetaObject::invokeMethod(&scanner, "scanCloudDevice", Qt::QueuedConnection);
    runUntil(done);
    return {clock.nsecsElapsed() / 1e6, threadCpuMs() - cpu0};
}

void run(TimedApplication& app, int count)
{
    TestService service;
    service.start();
    setServiceOrigin(service.baseUrl());
    setLoginToken(service.validToken());
    service.devices().addRows(count);

    PListView listView;
    PhonePanel panel;
    listView.setRefreshEnabled(false);
    Device::DeviceManager registry(&listView, &panel);
    MakeDevPhone maker;
    QThread makerThread;
    maker.moveToThread(&makerThread);
    makerThread.start();
    ScanThread scanner(&registry, &maker);
    scanner.setTickInterval(3'600'000);
    MakeDevPhone::connectToRegistry(&maker, &registry);
    ScanThread::connectToRegistry(&scanner, &registry);
    int counted = 0;
    QObject::connect(&scanner, &ScanThread::refreshCloudPhoneNumSig, &registry, [&counted] {
        ++counted;
        if (recheck)
            recheck();
    }, Qt::QueuedConnection);

    const QJsonArray rows = service.devices().rows();
    const QString lastId = rows.last()[QStringLiteral("DevicesID")].toString();
    const auto lastStatus = [&registry, &lastId] {
        QSharedPointer<Device::DevicePhone> dev;
        return registry.getDeviceById(lastId, dev) ? dev->getDeviceState() : -1;
    };

    const qint64 rss0 = residentBytes();
    // The count signal comes after every row of the scan, so the registry is up to date with it. Then the
    // list is sorted and placed, as the main window has it done when the first scan ends.
    app.takeLongest();
    std::unique_ptr<TimerProbe> probe = std::make_unique<TimerProbe>();
    scanner.startScan();
    QElapsedTimer firstClock;
    firstClock.start();
    const double firstCpu0 = threadCpuMs();
    runUntil([&] {
        if (counted < 1 || lastStatus() != 0)
            return false;
        listView.setRefreshEnabled(true);
        return true;
    });
    const Timing first{firstClock.nsecsElapsed() / 1e6, threadCpuMs() - firstCpu0};
    const LongestEvent longest = app.takeLongest();
    const double worstLate = probe->worstLateMs();
    probe.reset();
    const qint64 rss1 = residentBytes();

    const Timing unchanged = measure(scanner, [&] { return counted >= 2; });
    const int changed = qMax(1, count / 100);
    for (int i = count - changed; i < count; ++i)
        service.devices().setStatus(rows[i][QStringLiteral("DevicesID")].toString(), DeviceOffline);
    const Timing rescan = measure(scanner, [&] { return counted >= 3 && lastStatus() == DeviceOffline; });

    QList<UpdateDevInfo> parsed;
    const QByteArray body = QJsonDocument(QJsonObject{{"message", ""}, {"data", service.devices().rows()}}).toJson();
    QElapsedTimer parseClock;
    parseClock.start();
    ScanThread::parseDeviceList(body, parsed);
    const double parseMs = parseClock.nsecsElapsed() / 1e6;

    std::printf("%6d devices: first scan %7.1f ms wall, %7.1f ms GUI CPU, longest event %5.1f ms (%s), "
                "timer waited %5.1f ms at worst | rescan, none changed %6.1f ms wall, %6.1f ms GUI CPU | rescan, "
                "%d changed %6.1f ms wall, %6.1f ms GUI CPU | parse %5.1f ms | %5.0f bytes per device\n",
                count, first.wallMs, first.guiCpuMs, longest.wallMs, longest.what.constData(),
                worstLate, unchanged.wallMs, unchanged.guiCpuMs, changed, rescan.wallMs, rescan.guiCpuMs, parseMs,
                double(rss1 - rss0) / count);
    std::fflush(stdout);

    scanner.stopScan();
    makerThread.quit();
    makerThread.wait();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    TimedApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QList<int> counts;
    for (const QString& arg : app.arguments().mid(1))
        counts << arg.toInt();
    if (counts.isEmpty())
        counts = {1000, 10000, 100000};
    for (const int count : qAsConst(counts)) {
        if (count <= 0)
            benchmeasure::fail("device counts are positive numbers");
        run(app, count);
    }
    return 0;
}
