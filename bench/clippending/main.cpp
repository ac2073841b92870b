// What the clipboard history holds for edits it could not save. A fresh process builds a history over a file
// that no save can reach (a folder stands at its lock's name), then 800 texts of 256 Ki characters each are
// copied one after another, as the poll adds them; every save fails. Prints the process's resident set before
// the first copy and after the last, and the difference. Target: within the history's own limits, what its 16
// entries hold twice (what the file held, what it must come to hold): 16 MiB; not a copy of every edit.
//
// Run anywhere (no display needed): bench_clippending [copies]   (800 by default)

#include "benchmeasure.h"
#include "clipmonitor.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <malloc.h>

namespace {

constexpr int textLength = 256 * 1024;
constexpr double targetMiB = 16;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the history's clipboard reader needs an application, not a screen
    QGuiApplication app(argc, argv);
    const int copies = argc > 1 ? std::atoi(argv[1]) : 800;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("clipdata.dat"));
    if (!folder.isValid() || !QDir().mkdir(file + QStringLiteral(".lock")))
        benchmeasure::fail("no folder at the lock's name");
    ClipMonitor history(file);
    // Texts this large are mapped and given back whole once freed (no threshold that grows with them), and the
    // heap gives back what it holds free before each reading: what stays resident is what the history keeps.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    const qint64 before = benchmeasure::residentBytes();
    for (int i = 0; i < copies; ++i)
        history.addText(QString(textLength, QChar(u'a' + i % 26)) + QString::number(i)); // the poll keeps none
    malloc_trim(0);
    const qint64 after = benchmeasure::residentBytes();
    if (history.history().size() != ClipHistory::maxEntries || QFile::exists(file))
        benchmeasure::fail("the history did not take the copies, or a save reached the file");
    const double heldMiB = double(after - before) / (1 << 20);
    std::printf("%d copies of %d characters, every save failing\n", copies, textLength);
    std::printf("resident before %.1f MiB, after %.1f MiB: %.1f MiB held (target %.0f MiB)\n",
                double(before) / (1 << 20), double(after) / (1 << 20), heldMiB, targetMiB);
    return 0;
}
