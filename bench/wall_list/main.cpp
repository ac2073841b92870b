// The device list and the phone wall with thousands of phones. The wall section adds 1,000 tiles (each
// builds its state pictures and a GL picture widget, so more would measure memory, not the layout) and
// prints the time to lay them out, to re-sort them and to filter them. The list section builds a PListView from
// 10,000 device records and prints the time to build it, to add one more row, to sort, to filter, to paint
// and to hand all rows out as SelectedPhonesJson, and the memory each row takes (resident set before and
// after, from /proc/self/statm). Target: every operation under 50 ms.
//
// Run under X11 or Xvfb: bench_wall_list [rounds]

#include "benchmeasure.h"
#include "devicestate.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "plistview.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using benchmeasure::residentBytes;

constexpr int listRows = 10000;

double elapsedMs(const std::function<void()>& operation)
{
    QElapsedTimer clock;
    clock.start();
    operation();
    return clock.nsecsElapsed() / 1e6;
}

// Median and worst of `rounds` runs of an operation that `prepare` sets up each time (untimed).
void report(const char* what, int rounds, const std::function<void()>& prepare, const std::function<void()>& operation)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        prepare();
        times.push_back(elapsedMs(operation));
    }
    std::sort(times.begin(), times.end());
    std::printf("  %-40s median %7.2f ms   worst %7.2f ms\n", what, times[times.size() / 2], times.back());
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

void benchList(int rounds)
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
    report("add one row to the full list", rounds, [] {}, [&] {
        rows.push_back(view.addDevice(extra));
        view.removeDevice(extra.id);
        rows.pop_back();
    });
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
    std::printf("  %-40s %7.2f MB\n", "resident memory per tile", (residentBytes() - before) / 1048576.0 / tiles);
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 5;
    benchList(rounds);
    benchWall(rounds);
    return 0;
}
