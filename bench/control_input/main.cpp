// Input through the control screen, from the event on the GUI thread to the simulated phones' journals (the
// phones run in the test service's own process and stamp each input on arrival, in µs of the same wall
// clock). First one phone at 30 frames/s: 1,000 presses, each from its mouse event to the phone's journal
// entry. Then one touch with synchronisation on ("same_mouse") to 50 and 200 phones at 1 frame/s: the time
// until every phone logged it. Last, the GUI thread's CPU per synchronised mouse move (target list and fan-out
// to the 200 phones) with 1,000 and 10,000 devices registered, every row selected. Targets: one phone median
// under 2 ms and p99 under 10 ms; 200 phones all logged within 20 ms (median); under 2 ms of GUI thread per
// synchronised event.
//
// Run under X11 or Xvfb: bench_control_input

#include "benchmeasure.h"
#include "benchservice.h"
#include "controlwindowqopengl.h"
#include "devicemanager.h"
#include "options.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "plistview.h"
#include "settingkeys.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using benchmeasure::nowUs;
using benchmeasure::threadCpuMs;
using benchservice::fail;

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Polls `done` while the event loop runs; a run that never gets there stops with `what`.
void waitFor(const std::function<bool()>& done, int ms, const char* what)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            fail(what);
        wait(20);
    }
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void sendMouse(QWidget* screen, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, screen->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(screen, &event);
}

// One left click on the screen; returns when the press left the GUI thread's handler, with its start in µs.
qint64 click(QWidget* screen, QPoint at)
{
    const qint64 sent = nowUs();
    sendMouse(screen, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(screen, QEvent::MouseButtonRelease, at, Qt::NoButton);
    return sent;
}

// The journals' touch-downs (action 0), once each phone logged `count` of them.
std::vector<QList<qint64>> pressTimes(benchservice::ServiceProcess& service, const QStringList& phones, int count)
{
    std::vector<QList<qint64>> times(size_t(phones.size()));
    waitFor([&] {
        for (int i = 0; i < phones.size(); ++i) {
            if (times[size_t(i)].size() < count)
                times[size_t(i)] = service.touchTimes(phones[i], 0);
        }
        return std::all_of(times.begin(), times.end(), [count](const QList<qint64>& t) { return t.size() >= count; });
    }, 60000, "a phone did not log every press within a minute");
    return times;
}

struct Screen {
    QWidget window;
    ControlWindowQOpenGL* screen = new ControlWindowQOpenGL(&window);

    Screen()
    {
        window.setWindowTitle(QStringLiteral("control_input"));
        screen->resize(360, 640);
        window.resize(360, 640);
        window.show();
    }

    void take(const std::shared_ptr<Phone>& tile)
    {
        screen->setControlPhone(tile);
        tile->setInControl(true);
        // The hand-over switches the stream to the control level: the presses start once that settled.
        wait(1500);
    }
};

void measureOnePhone()
{
    benchservice::ServiceProcess service(1, 30);
    const QString connection = service.signInAndScan(1).value(0);
    Screen control;
    const auto tile = Phone::create(1, QStringLiteral("D1"), QStringLiteral("one"), QString(), 1, QRectF(0, 0, 180, 320));
    tile->setControlRender(control.screen);
    tile->creatCloudPhone(connection);
    waitFor([&tile] { return tile->isSucReconnect(); }, 20000, "the phone did not connect");
    control.take(tile);
    service.clearJournal(service.phoneIds[0]);
    constexpr int presses = 1000;
    std::vector<qint64> sent;
    for (int i = 0; i < presses; ++i) {
        sent.push_back(click(control.screen, QPoint(30 + i % 300, 100 + i % 400)));
        wait(3);
    }
    const QList<qint64> logged = pressTimes(service, service.phoneIds, presses)[0];
    std::vector<double> latencies;
    for (int i = 0; i < presses; ++i)
        latencies.push_back(double(logged[i] - sent[size_t(i)]) / 1000.0);
    std::printf("one phone at 30 frames/s, %d presses, screen event -> phone's journal: median %.2f ms, p99 %.2f ms "
                "(targets: under 2 ms, under 10 ms)\n",
                presses, percentile(latencies, 0.5), percentile(latencies, 0.99));
    control.screen->stopControl();
    tile->stopCloudPhone();
}

// Devices without phones, registered as the scanner would, to make the registry `total` devices large.
void registerPlainDevices(Device::DeviceManager& registry, int total, int& registered)
{
    for (; registered < total; ++registered) {
        UpdateDevInfo row;
        row.ID = 100000 + registered;
        row.DevicesID = QStringLiteral("X%1").arg(registered, 6, 10, QLatin1Char('0'));
        row.Name = row.DevicesID;
        row.OrdinalNumber = registered + 1;
        QSharedPointer<Device::DevicePhone> dev(new Device::DevicePhone(row.DevicesID, DeviceTypeCloud, row.Name));
        registry.findANewDeviceShared(dev);
        registry.updateDeviceInfo(row);
        dev->getListItem()->pSetSelected(true);
    }
}

double guiMsPerMove(ControlWindowQOpenGL* screen)
{
    constexpr int moves = 200;
    sendMouse(screen, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    double cpuMs = 0;
    for (int i = 0; i < moves; ++i) {
        const double start = threadCpuMs();
        sendMouse(screen, QEvent::MouseMove, QPoint(100 + i % 100, 100 + i % 200), Qt::LeftButton);
        cpuMs += threadCpuMs() - start;
    }
    sendMouse(screen, QEvent::MouseButtonRelease, QPoint(100, 100), Qt::NoButton);
    return cpuMs / moves;
}

void measureSynchronised(int phones, bool withRegistrySizes)
{
    benchservice::ServiceProcess service(phones, 1);
    const QList<UpdateDevInfo> rows = service.signInAndList(phones);
    Screen control;
    PListView listView;
    PhonePanel wall;
    wall.setControlRender(control.screen);
    wall.resize(800, 600);
    wall.show();
    Device::DeviceManager registry(&listView, &wall);
    control.screen->setDeviceRegistry(&registry);
    QList<QSharedPointer<Device::DevicePhone>> devices;
    for (const UpdateDevInfo& row : rows) {
        QSharedPointer<Device::DevicePhone> dev(new Device::DevicePhone(row.DevicesID, DeviceTypeCloud, row.Name));
        registry.findANewDeviceShared(dev);
        registry.updateDeviceInfo(row);
        dev->getListItem()->pSetChecked(true);
        devices << dev;
    }
    waitFor([&] {
        return std::all_of(devices.cbegin(), devices.cend(), [&registry](const QSharedPointer<Device::DevicePhone>& dev) {
            const auto tile = registry.getPhone(dev->getDeviceId());
            return tile && tile->isSucReconnect();
        });
    }, 180000, "the phones did not all stream within three minutes");
    for (const auto& dev : devices)
        dev->getListItem()->pSetSelected(true); // a tile announces itself unselected: selected after it exists
    waitFor([&] {
        return std::all_of(devices.cbegin(), devices.cend(), [](const QSharedPointer<Device::DevicePhone>& dev) {
            return dev->isSelected() && dev->isChecked();
        });
    }, 20000, "the rows were not selected");
    BoolOption(SettingKey::same_mouse, false).set(true);
    control.take(registry.getPhone(devices[0]->getDeviceId()));
    for (const QString& phone : qAsConst(service.phoneIds))
        service.clearJournal(phone);

    constexpr int touches = 100;
    std::vector<qint64> sent;
    for (int i = 0; i < touches; ++i) {
        sent.push_back(click(control.screen, QPoint(40 + i, 200)));
        wait(30);
    }
    const std::vector<QList<qint64>> logged = pressTimes(service, service.phoneIds, touches);
    std::vector<double> allLogged;
    for (int k = 0; k < touches; ++k) {
        qint64 last = 0;
        for (const QList<qint64>& times : logged)
            last = std::max(last, times[k]);
        allLogged.push_back(double(last - sent[size_t(k)]) / 1000.0);
    }
    std::printf("%d synchronised phones at 1 frame/s, %d touches, until every phone logged it: median %.2f ms, "
                "p99 %.2f ms%s\n",
                phones, touches, percentile(allLogged, 0.5), percentile(allLogged, 0.99),
                phones == 200 ? " (target: median under 20 ms)" : "");
    if (withRegistrySizes) {
        int registered = phones;
        for (const int total : {1000, 10000}) {
            registerPlainDevices(registry, total, registered);
            wait(500); // the rows' mirrors follow on the GUI thread
            std::printf("  GUI thread per synchronised move to %d phones, %d devices registered (all selected): "
                        "%.3f ms (target: under 2 ms)\n",
                        phones, total, guiMsPerMove(control.screen));
        }
    }
    control.screen->stopControl();
    BoolOption(SettingKey::same_mouse, false).set(false);
    for (const auto& tile : wall.phones())
        tile->setControlRender(nullptr);
    registry.stopReconnectWorker();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // "set.ini" and "setting.ini" are read from the working directory: the run's own.
    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        fail("no working directory");
    measureOnePhone();
    measureSynchronised(50, false);
    measureSynchronised(200, true);
    return 0;
}
