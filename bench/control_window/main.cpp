// The control window's hand-over: from a double-click on a streaming tile to the first picture the window
// draws, and from "下一台" to the next phone's first picture, over 50 steps among ten phones. The phones run
// in the test service's own process; the client scans the account and streams every phone on its wall, as it
// does for a user. Prints median and p95 of each; target: a median under 200 ms.
//
// Run under X11 or Xvfb:  bench_control_window [steps]

#include "benchservice.h"
#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "makedevphone.h"
#include "morebuttons.h"
#include "phone.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "plistview.h"
#include "controlwindowqopengl.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsSceneMouseEvent>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

using benchservice::waitUntil;

constexpr int phoneCount = 10;

void doubleClick(PhonePanel& wall, const std::shared_ptr<Phone>& tile)
{
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    event.setButton(Qt::LeftButton);
    event.setButtons(Qt::LeftButton);
    event.setPos(tile->boundingRect().center());
    wall.scene()->sendEvent(tile.get(), &event);
}

// Time from `start` until the window's screen has swapped a frame holding a picture of the new phone.
double firstPictureMs(ControlWindowDialog& window, const std::function<void()>& start)
{
    auto* screen = window.findChild<ControlWindowQOpenGL*>();
    bool pictureIn = false;
    bool drawn = false;
    const auto in = QObject::connect(screen, &ControlWindowQOpenGL::sizeHorizenChanged, [&] { pictureIn = true; });
    const auto swapped = QObject::connect(screen, &QOpenGLWidget::frameSwapped, [&] { drawn = drawn || pictureIn; });
    QElapsedTimer clock;
    clock.start();
    start();
    waitUntil([&] { return drawn; }, 20000, "no picture drawn within 20 s");
    const double ms = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(in);
    QObject::disconnect(swapped);
    return ms;
}

void report(const char* what, QVector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p95 = ms[qMin(ms.size() - 1, int(ms.size() * 0.95))];
    std::printf("%-40s median %6.1f ms, p95 %6.1f ms over %d (target: median under 200 ms)\n", what, median, p95,
                int(ms.size()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const int steps = app.arguments().size() > 1 ? qMax(1, app.arguments()[1].toInt()) : 50;

    benchservice::ServiceProcess service(phoneCount);
    service.signInAndScan(phoneCount);
    auto* list = new PListView;
    auto* wall = new PhonePanel;
    ControlWindowDialog window(nullptr, false);
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    Device::DeviceManager::create(list, wall);
    Device::DeviceManager* registry = Device::DeviceManager::instance();
    wall->setControlRender(window.controlRender());
    wall->resize(1200, 900);
    wall->show();
    MakeDevPhone maker;
    QThread makerThread;
    maker.moveToThread(&makerThread);
    makerThread.start();
    ScanThread scanner(registry, &maker);
    MakeDevPhone::connectToRegistry(&maker, registry);
    ScanThread::connectToRegistry(&scanner, registry);
    scanner.setTickInterval(60000);
    scanner.startScan();
    waitUntil([&] { return registry->getDeviceList().size() == phoneCount; }, 30000, "the scan found no phones");
    for (const auto& dev : registry->getDeviceList())
        QMetaObject::invokeMethod(dev->getListItem().data(), "pSetChecked", Qt::QueuedConnection, Q_ARG(bool, true));
    const auto streaming = [&] {
        for (const auto& dev : registry->getDeviceList()) {
            const std::shared_ptr<Phone> tile = dev->getPhone();
            if (!tile || !tile->isReady() || tile->paintedPictures() == 0)
                return false;
        }
        return true;
    };
    waitUntil(streaming, 60000, "not every phone streamed within 60 s");
    // As the main window answers ControlIDChanged: the new tile is handed over like a double-click.
    QObject::connect(&window, &ControlWindowDialog::ControlIDChanged, [&](QString, QString newId) {
        if (const std::shared_ptr<Phone> tile = registry->getPhone(newId))
            doubleClick(*wall, tile);
    });

    const auto devices = registry->getDeviceList();
    QVector<double> handOver;
    QVector<double> next;
    for (int i = 0; i < steps; ++i) {
        const std::shared_ptr<Phone> tile = devices[i % phoneCount]->getPhone();
        window.findChild<ControlWindowQOpenGL*>()->stopControl();
        handOver << firstPictureMs(window, [&] { doubleClick(*wall, tile); });
    }
    window.findChild<ControlWindowQOpenGL*>()->stopControl();
    firstPictureMs(window, [&] { doubleClick(*wall, devices.first()->getPhone()); });
    MoreButtons* more = window.findChild<MoreButtons*>();
    for (int i = 0; i < steps; ++i) {
        if (window.controlPhoneId() == devices.last()->getDeviceId()) {
            window.findChild<ControlWindowQOpenGL*>()->stopControl();
            firstPictureMs(window, [&] { doubleClick(*wall, devices.first()->getPhone()); });
        }
        next << firstPictureMs(window, [&] { emit more->sigNext(); });
    }
    report("double-click to the first picture:", handOver);
    report("\"下一台\" to the next phone's picture:", next);

    scanner.stopScan();
    registry->stopReconnectWorker();
    QMetaObject::invokeMethod(&maker, [] {}, Qt::BlockingQueuedConnection);
    makerThread.quit();
    makerThread.wait();
    return 0; // the registry and its views live until the process ends
}
