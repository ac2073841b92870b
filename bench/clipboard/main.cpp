// The history file's load at start-up: a ClipMonitor built over "clipdata.dat" files of 16, 100,000 and
// 1,000,000 entries, once with different texts (the load stops when the history is full) and once with one
// text repeated (every entry is read and left out). Wall time of the constructor over 3 runs.
//
// The GUI thread's share of one clipboard poll, with a 1 KB, 1 MB and 10 MB text owned by another X client
// (the tests' clipowner): unchanged since the last poll, and just changed. A poll asks the GUI thread for
// ClipboardReader::currentText(); that call is timed (wall and GUI-thread CPU), and the GUI thread's whole
// CPU per poll is read over 3 s of real polls of a running ClipMonitor. Minimum, median, maximum.
// Target: an unchanged clipboard costs the GUI thread under 0.2 ms per poll whatever its size.
//
// Run under X11 or Xvfb: bench_clipboard [rounds]

#include "benchmeasure.h"
#include "clipboardreader.h"
#include "clipmonitor.h"

#include <QClipboard>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr double targetMs = 0.2;
constexpr int waitMs = 60000;

using benchmeasure::fail;

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    QString text() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return QStringLiteral("%1 / %2 / %3")
            .arg(sorted.front(), 0, 'f', 4)
            .arg(sorted[sorted.size() / 2], 0, 'f', 4)
            .arg(sorted.back(), 0, 'f', 4);
    }
    double max() const { return *std::max_element(values.begin(), values.end()); }
    double median() const
    {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// Runs the event loop, sleeping between events, until `done` or the bound; a miss ends the benchmark. A
// 20 ms tick wakes it for conditions other threads change.
template <typename Done>
void waitFor(Done done, const char* what)
{
    const QDeadlineTimer deadline(waitMs);
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            fail(what);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

class Owner {
public:
    Owner()
    {
        process.setProgram(QStringLiteral(CLIPOWNER_PATH));
        process.start();
        if (!process.waitForStarted(waitMs))
            fail("the clipboard owner did not start");
    }
    ~Owner()
    {
        process.write("quit\n");
        process.closeWriteChannel();
        process.waitForFinished(waitMs);
    }
    // Returns once this process has heard of the new owner.
    void own(const QString& text)
    {
        int changes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&changes] { ++changes; });
        process.write("text " + text.toUtf8().toBase64() + '\n');
        if (!process.waitForReadyRead(waitMs) || process.readLine().trimmed() != "ok")
            fail("the clipboard owner did not take the text");
        waitFor([&changes] { return changes > 0; }, "no change reported");
        QObject::disconnect(counting);
    }

private:
    QProcess process;
};

QString textOfSize(int bytes, int round)
{
    QString text = QStringLiteral("round %1 ").arg(round);
    text += QString(bytes - text.size(), QLatin1Char('x'));
    return text;
}

struct Timing {
    double wallMs;
    double cpuMs;
};

Timing timeRead(ClipboardReader& reader, int expectedSize)
{
    QElapsedTimer wall;
    const double cpu0 = benchmeasure::threadCpuMs();
    wall.start();
    const QString text = reader.currentText();
    const Timing timing{wall.nsecsElapsed() / 1e6, benchmeasure::threadCpuMs() - cpu0};
    if (expectedSize >= 0 && text.size() != expectedSize && !text.isEmpty())
        fail("the reader read another text");
    return timing;
}

// The GUI thread's CPU per poll of a running monitor over `ms` of wall time, the GUI thread asleep in its
// event loop except for the polls' reads.
double guiCpuPerPoll(ClipMonitor& monitor, int ms)
{
    std::atomic<int> count{0};
    const QMetaObject::Connection counting =
        QObject::connect(&monitor, &ClipMonitor::polled, [&count] { ++count; }); // on the monitor's thread
    // The monitor's own read of the new text happens in the first polls: not part of an unchanged poll.
    waitFor([&count] { return count.load() >= 2; }, "the monitor does not poll");
    const int start = count.load();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    const double cpu0 = benchmeasure::threadCpuMs();
    loop.exec();
    const double cpu = benchmeasure::threadCpuMs() - cpu0;
    QObject::disconnect(counting);
    return cpu / std::max(1, count.load() - start);
}

// `count` entries of 40 characters, newest first; all the same text when `repeated`.
void writeHistoryFile(const QString& path, int count, bool repeated)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write the history file");
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_5_15);
    out << quint32(count);
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("copied text number %1").arg(repeated ? 0 : i, 21, 10, QLatin1Char('0')) << false;
    if (out.status() != QDataStream::Ok || !file.flush())
        fail("cannot write the history file");
}

void printLoadTimes(const QTemporaryDir& folder)
{
    constexpr int runs = 3;
    const QString path = folder.filePath(QStringLiteral("load.dat"));
    std::printf("Loading the history file (ms, min / median / max over %d runs)\n", runs);
    for (const int count : {16, 100000, 1000000}) {
        for (const bool repeated : {false, true}) {
            writeHistoryFile(path, count, repeated);
            Figures ms;
            for (int run = 0; run < runs; ++run) {
                QElapsedTimer wall;
                wall.start();
                ClipMonitor monitor(path);
                ms.add(wall.nsecsElapsed() / 1e6);
                if (monitor.history().size() != (repeated ? 1 : qMin(count, ClipHistory::maxEntries)))
                    fail("the history file loaded wrong");
            }
            std::printf("%8d entries, %s: %s\n", count, repeated ? "one text repeated" : "different texts  ",
                        qPrintable(ms.text()));
        }
    }
    QFile::remove(path);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 5;
    QTemporaryDir folder;
    printLoadTimes(folder);
    Owner owner;
    ClipboardReader reader;
    ClipMonitor monitor(folder.filePath(QStringLiteral("clipdata.dat")));
    monitor.startPolling();
    bool met = true;
    std::printf("GUI-thread time per clipboard poll (ms, min / median / max over %d rounds)\n", rounds);
    for (const int size : {1000, 1000000, 10000000}) {
        Figures changedWall, changedCpu, unchangedWall, unchangedCpu, polledCpu;
        for (int round = 0; round < rounds; ++round) {
            const QString text = textOfSize(size, round);
            owner.own(text);
            const Timing changed = timeRead(reader, text.size() <= ClipHistory::maxTextLength ? text.size() : 0);
            changedWall.add(changed.wallMs);
            changedCpu.add(changed.cpuMs);
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
                const Timing unchanged = timeRead(reader, -1);
                unchangedWall.add(unchanged.wallMs);
                unchangedCpu.add(unchanged.cpuMs);
            }
            polledCpu.add(guiCpuPerPoll(monitor, 10 * ClipMonitor::pollIntervalMs));
        }
        met = met && unchangedWall.max() < targetMs && polledCpu.median() < targetMs;
        std::printf("%8d bytes  just changed: wall %s, CPU %s\n", size, qPrintable(changedWall.text()),
                    qPrintable(changedCpu.text()));
        std::printf("%8d bytes  unchanged:    wall %s, CPU %s; GUI thread CPU per real poll %s\n", size,
                    qPrintable(unchangedWall.text()), qPrintable(unchangedCpu.text()), qPrintable(polledCpu.text()));
    }
    if (!monitor.stop(waitMs))
        fail("the monitor did not stop");
    std::printf("target: unchanged under %.1f ms per poll at every size (the read's maximum, the real poll's median): %s\n",
                targetMs, met ? "met" : "NOT met");
    return met ? 0 : 2;
}
