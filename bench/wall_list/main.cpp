// The device list and the phone wall with many phones, each section in a fresh process of its own. The list
// sections build a PListView from 20,000 and from 100,000 device records and print the time to build it, to
// add one more row (the adding alone), to sort, to filter, to search, to paint and to hand all rows out as
// SelectedPhonesJson, and the memory each row takes. The wall section adds 1,000 tiles without streams and
// prints their memory and the time to lay them out, re-sort and filter them. Memory is the difference of two
// resident figures of the section's process (before and after). Each timed operation shows wall time and
// the GUI thread's CPU time. Targets: adding one row under 5 ms at 100,000 rows; sort, filter and search
// under 50 ms at 20,000 rows; sort, every filter and SelectedPhonesJson under 100 ms at 100,000 rows;
// building 100,000 rows under 500 ms; 1,000 tiles without streams under 0.5 MB each.
//
// Run under X11 or Xvfb: bench_wall_list [rounds]

#include "benchmeasure.h"
#include "devicestate.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "plistview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using benchmeasure::residentBytes;
using benchmeasure::threadCpuMs;

double elapsedMs(const std::function<void()>& operation)
{
    QElapsedTimer clock;
    clock.start();
    operation();
    return clock.nsecsElapsed() / 1e6;
}

// Median and worst of `rounds` runs of an operation that `prepare` sets up each time (untimed), in wall time
// and in the CPU time of the GUI thread (which a machine busy with other work inflates less).
void report(const char* what, int rounds, const std::function<void()>& prepare, const std::function<void()>& operation)
{
    std::vector<double> times;
    std::vector<double> cpuTimes;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        const double cpu0 = threadCpuMs();
        times.push_back(elapsedMs(operation));
        cpuTimes.push_back(threadCpuMs() - cpu0);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpuTimes.begin(), cpuTimes.end());
    std::printf("  %-40s median %7.2f ms   worst %7.2f ms | CPU median %7.2f ms   worst %7.2f ms\n", what,
                times[times.size() / 2], times.back(), cpuTimes[cpuTimes.size() / 2], cpuTimes.back());
}

// A mix like a large account's: a few groups, every status bit, three product types, some custom types.
std::vector<PItemData> deviceRecords(int count)
{
    const int states[] = {0, 0, 0, DeviceOffline, DeviceExpiring, DeviceMaintenance, DeviceExchanging, DeviceFault};
    std::vector<PItemData> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) {
        PItemData data;
        data.indexID = 100000 - i;
        data.id = QStringLiteral("VM%1").arg(i * 7919 % 1000003, 7, 10, QLatin1Char('0'));
        data.order = orderText(i * 31 % count + 1);
        data.name = QStringLiteral("云手机%1").arg(i);
        data.group = i % 5 == 0 ? QStringLiteral("----") : QStringLiteral("分组%1").arg(i % 5);
        data.status = states[i % 8];
        data.online = (data.status & DeviceOffline) ? 0 : 1;
        data.expireTime = 1700000000 + qint64(i * 7717 % 9973) * 3600;
        data.productType = 1 + i % 3;
        data.dataCenterID = 1 + i % 4;
        data.customTypeID = i % 11 == 0 ? 7 : 0;
        records.push_back(data);
    }
    return records;
}

std::unique_ptr<PListView> newListView()
{
    auto view = std::make_unique<PListView>();
    view->setWidth(281);
    view->setHeight(590);
    QApplication::processEvents();
    return view;
}

// As at start-up: rows arrive with refreshing off, the end of the first scan turns it on.
double buildList(PListView& view, const std::vector<PItemData>& records, std::vector<QSharedPointer<PListItem>>& rows)
{
    return elapsedMs([&] {
        view.setRefreshEnabled(false);
        for (const PItemData& data : records)
            rows.push_back(view.addDevice(data));
        view.setRefreshEnabled(true);
    });
}

void benchList(int listRows, int rounds)
{
    std::printf("list: %d rows\n", listRows);
    const std::vector<PItemData> records = deviceRecords(listRows);
    std::unique_ptr<PListView> list = newListView();
    PListView& view = *list;
    std::vector<QSharedPointer<PListItem>> rows;
    rows.reserve(listRows + 1);

    const qint64 residentBefore = residentBytes();
    const double build = buildList(view, records, rows);
    const qint64 residentAfter = residentBytes();
    std::printf("  %-40s %7.2f ms\n", "build from records", build);
    std::printf("  %-40s %7.0f bytes (resident %.1f -> %.1f MiB)\n", "memory per row",
                double(residentAfter - residentBefore) / listRows, residentBefore / 1048576.0,
                residentAfter / 1048576.0);

    PItemData extra = records.front();
    extra.id = QStringLiteral("VMextra");
    // The order number of the middle of the list, so the new row goes in between.
    extra.order = orderText(listRows / 2);
    bool added = false;
    report("add one row to the full list", rounds,
           [&] {
               if (added)
                   view.removeDevice(extra.id);
               added = true;
           },
           [&] { view.addDevice(extra); });
    view.removeDevice(extra.id);
    for (int sortType : {1, 2, 0}) {
        const char* what = sortType == 0 ? "sort by order number" : sortType == 1 ? "sort by expiry ascending" : "sort by expiry descending";
        report(what, rounds, [&] { view.setSortType(sortType == 0 ? 1 : 0); }, [&] { view.setSortType(sortType); });
    }
    report("filter status online", rounds, [&] { view.setStatus(63); }, [&] { view.setStatus(0); });
    report("filter status maintenance", rounds, [&] { view.setStatus(63); }, [&] { view.setStatus(DeviceMaintenance); });
    report("filter product type", rounds, [&] { view.setFilterVipType(0); }, [&] { view.setFilterVipType(2); });
    view.setFilterVipType(0);
    view.setStatus(63);
    report("filter groups", rounds, [&] { view.setGroupFilter(QString()); },
           [&] { view.setGroupFilter(QStringLiteral("分组2;noGroup")); });
    report("search text", rounds, [&] { view.setSearchText(QString()); }, [&] { view.setSearchText(QStringLiteral("手机12")); });
    report("clear all filters", rounds, [&] { view.setSearchText(QStringLiteral("手机12")); }, [&] { view.setSearchText(QString()); });
    report("paint the list", rounds, [] {}, [&] { view.viewport()->repaint(); });
    for (const auto& row : rows)
        row->pSetSelected(true);
    report("SelectedPhonesJson of every row", rounds, [] {}, [&] { view.getSelectedPhoneJson(JsonNameAndOrdinal); });

    // Most of a first build is the kernel handing out fresh pages; on memory the first list gave back
    // the same build shows what the rows themselves cost.
    rows.clear();
    list = newListView();
    std::printf("  %-40s %7.2f ms\n", "build again on reused memory", buildList(*list, records, rows));
}

void benchWall(int rounds)
{
    constexpr int tiles = 1000;
    std::printf("phone wall, %d tiles:\n", tiles);
    const qint64 before = residentBytes();
    PhonePanel wall;
    wall.resize(1900, 1000);
    wall.show();
    for (int i = 0; i < tiles; ++i) {
        const QString id = QStringLiteral("VM%1").arg(i, 6, 10, QLatin1Char('0'));
        auto tile = wall.addPhone(id, (i * 7919) % tiles, id, i % 3 ? QStringLiteral("分组%1").arg(i % 5) : QString(), i,
                                  QRectF(0, 0, 101, 191));
        tile->setOnOff(true);
        tile->setStatus(i % 11 == 0 ? DeviceOffline : 0);
        tile->setExpireTime(1700000000 + (i * 104729) % 1000000);
    }
    wall.relayout();
    wall.viewport()->repaint(); // the tiles in sight build the pictures they show
    std::printf("  %-40s %7.2f MB (%d in sight)\n", "resident memory per tile",
                (residentBytes() - before) / 1048576.0 / tiles, wall.getViewItemsCount());
    wall.setStatus(63);
    report("lay out", rounds, [] {}, [&] { wall.relayout(); });
    int sortType = 0;
    report("re-sort (order / expiry) and lay out", rounds, [&] { wall.setSortType(++sortType % 3); },
           [&] { wall.relayout(); });
    int filter = 0;
    const int statusFilters[] = {0, 256, 63};
    report("filter by status and lay out", rounds, [&] { wall.setStatus(statusFilters[++filter % 3]); },
           [&] { wall.relayout(); });
    report("filter by search text and lay out", rounds, [&] { wall.setSearchText(QString::number(++filter % 10)); },
           [&] { wall.relayout(); });
}

// Each section in a fresh process, so its memory figure is its own.
void runInFreshProcess(const QString& self, const QStringList& section, int rounds)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(self, section + QStringList{QString::number(rounds)});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "benchmark failed: section %s\n", qPrintable(section.join(' ')));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--list")) {
        benchList(args[2].toInt(), args[3].toInt());
        return 0;
    }
    if (args.size() == 3 && args[1] == QLatin1String("--wall")) {
        benchWall(args[2].toInt());
        return 0;
    }
    const int rounds = args.size() > 1 ? qMax(1, args[1].toInt()) : 5;
    runInFreshProcess(app.applicationFilePath(), {QStringLiteral("--list"), QStringLiteral("20000")}, rounds);
    runInFreshProcess(app.applicationFilePath(), {QStringLiteral("--list"), QStringLiteral("100000")}, rounds);
    runInFreshProcess(app.applicationFilePath(), {QStringLiteral("--wall")}, rounds);
    return 0;
}
