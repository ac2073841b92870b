// One recount of the group rows with 10,000 devices in 50 groups: the signed-in main window over an
// in-process test service (idle while measured) lists the devices; then the recount the group-count timer
// runs is called on the GUI thread, and its wall time and GUI-thread CPU time are printed (minimum, median,
// maximum over the rounds). Target: under 50 ms.
//
// Run under X11 or Xvfb with scripts/env.sh sourced: bench_groups [rounds]

#include "benchmeasure.h"
#include "devicemanager.h"
#include "globals.h"
#include "mainwindow.h"
#include "processend.h"
#include "serviceaccount.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int deviceCount = 10000;
constexpr int groupCount = 50;
constexpr double targetMs = 50;

using benchmeasure::fail;

// The service's groups and rows, and the file as the sign-in leaves it.
void prepareGroups(TestService& service)
{
    ServiceAccount::Groups groups;
    QSettings settings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("maxGroupId"), groupCount);
    settings.beginWriteArray(QStringLiteral("groups"), groupCount);
    for (int id = 1; id <= groupCount; ++id) {
        const QString name = QStringLiteral("分组%1").arg(id);
        groups.append({id, name});
        settings.setArrayIndex(id - 1);
        settings.setValue(QStringLiteral("id"), id);
        settings.setValue(QStringLiteral("name"), name);
    }
    settings.endArray();
    service.account().setGroups(groups);
    service.devices().addRows(deviceCount);
    const QStringList ids = service.devices().ids();
    for (int i = 0; i < ids.size(); ++i)
        service.devices().setGroupId(ids[i], i % (groupCount + 1)); // every 51st without group
}

// Waits for the first scan's end to have counted every device.
void waitForCounts(QComboBox* rows)
{
    const QString allRow = QStringLiteral("全部(%1)").arg(deviceCount);
    QDeadlineTimer deadline(180000);
    while (rows->itemText(0) != allRow || rows->count() != groupCount + 2) {
        if (deadline.hasExpired())
            fail("the devices were not listed within 180 s");
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        fail("no temporary folder");
    TestService service;
    if (!service.start())
        fail("the test service did not start");
    setServiceOrigin(service.tlsBaseUrl());
    qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
    setLoginToken(service.validToken());
    setProcessEndHandler([](int) {});
    prepareGroups(service);

    auto window = std::make_unique<MainWindow>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QComboBox* rows = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
    waitForCounts(rows);

    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        const double cpuStart = benchmeasure::threadCpuMs();
        clock.start();
        if (!QMetaObject::invokeMethod(window.get(), "refreshGroupCounts"))
            fail("no recount slot");
        wall.push_back(clock.nsecsElapsed() / 1e6);
        cpu.push_back(benchmeasure::threadCpuMs() - cpuStart);
    }
    if (rows->itemText(2) != QStringLiteral("分组1(%1)").arg(deviceCount / (groupCount + 1) + 1))
        fail("the recount gave wrong counts");
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("group recount, %d devices in %d groups, %d rounds (target < %.0f ms)\n", deviceCount, groupCount,
                rounds, targetMs);
    std::printf("  wall    min %7.2f ms   median %7.2f ms   max %7.2f ms\n", wall.front(), wall[wall.size() / 2],
                wall.back());
    std::printf("  GUI CPU min %7.2f ms   median %7.2f ms   max %7.2f ms\n", cpu.front(), cpu[cpu.size() / 2],
                cpu.back());
    window.reset();
    return wall[wall.size() / 2] < targetMs ? 0 : 2;
}
