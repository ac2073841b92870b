// The clipboard history and its file: adding texts, deleting, locking and clearing; the file's exact bytes;
// hostile, damaged, unreadable and long files; a save that fails, on a full disk too; the file's mode.

#include "boxanswerer.h"
#include "clientstart.h"
#include "clipmonitor.h"
#include "fileoverride.h"
#include "heldlock.h"
#include "logcapture.h"
#include "savenotices.h"

#include <QBuffer>
#include <QClipboard>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

using Entries = QList<ClipData>;
Q_DECLARE_METATYPE(Entries)

namespace {

Entries entries(const QStringList& texts, const QList<int>& lockedAt = {})
{
    Entries list;
    for (int i = 0; i < texts.size(); ++i)
        list << ClipData{texts.at(i), lockedAt.contains(i)};
    return list;
}

QStringList numbered(int count)
{
    QStringList texts;
    for (int i = 1; i <= count; ++i)
        texts << QStringLiteral("t%1").arg(i);
    return texts;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

ino_t inodeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

unsigned modeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

// Hand-made file bytes, for shapes the writer never produces.
struct RawFile {
    QByteArray bytes;
    QDataStream out{&bytes, QIODevice::WriteOnly};
    RawFile& count(quint32 n) { out << n; return *this; }
    RawFile& length(quint32 n) { out << n; return *this; }
    RawFile& entry(const QString& text, bool locked = false) { out << text << locked; return *this; }
    RawFile& raw(const QByteArray& b) { out.writeRawData(b.constData(), b.size()); return *this; }
};

ClipHistory::Loaded load(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ClipHistory::parse(buffer);
}

Entries parse(const QByteArray& bytes)
{
    return load(bytes).entries;
}

// Bytes one entry takes in the file.
qint64 entrySize(const QString& text)
{
    return 4 + 2 * text.size() + 1;
}

// A file of `count` entries "e0", "e1", ..., none locked.
QByteArray fileOf(int count)
{
    QStringList texts;
    texts.reserve(count);
    for (int i = 0; i < count; ++i)
        texts << QStringLiteral("e%1").arg(i);
    return ClipHistory::serialize(entries(texts));
}

// The process may map no more than `headroom` bytes beyond what it has now: a reader that reserves what a
// hostile count or length claims fails at once. Sanitizers map their own shadow memory, so it is left off
// there.
struct DataLimit {
    rlimit saved{};
    bool set = false;
    explicit DataLimit(rlim_t headroom)
    {
#if !defined(__SANITIZE_ADDRESS__)
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("VmData:"))
                continue;
            const rlim_t used = line.mid(7).trimmed().split(' ').value(0).toULongLong() * 1024;
            getrlimit(RLIMIT_DATA, &saved);
            rlimit limited = saved;
            limited.rlim_cur = used + headroom;
            set = setrlimit(RLIMIT_DATA, &limited) == 0;
        }
#else
        Q_UNUSED(headroom)
#endif
    }
    ~DataLimit()
    {
        if (set)
            setrlimit(RLIMIT_DATA, &saved);
    }
};

} // namespace

// The window the user works in, as the client's main window is while the history is saved: failed saves are
// told in a box over it.
std::unique_ptr<QWidget> windowInUse()
{
    auto window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("Orvanta云手机"));
    window->resize(400, 300);
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the window did not become active");
    return window;
}

class TestClipHistory : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QString path;

    // Copies of damaged files beside the history file.
    QStringList asideCopies() const
    {
        return QDir(dir->path()).entryList({QStringLiteral("clipdata.dat.damaged-*")}, QDir::Files | QDir::Hidden);
    }

    std::unique_ptr<ClipMonitor> monitorOver(const Entries& start)
    {
        writeAll(path, ClipHistory::serialize(start));
        return std::make_unique<ClipMonitor>(path);
    }

private slots:
    void initTestCase() { qInstallMessageHandler(logcapture::handler); }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath(QStringLiteral("clipdata.dat"));
    }

    // A failure a test's saves reported is told in that test's box or not at all, never in the next test's.
    void cleanup() { SaveNotices::install({}); }

    void addText_data()
    {
        QTest::addColumn<Entries>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Entries>("expected");
        QTest::addColumn<bool>("rewritten");

        const Entries full = entries(numbered(16), {13, 14, 15});
        Entries fullAfter = full;
        fullAfter.removeAt(12);
        fullAfter.prepend(ClipData{QStringLiteral("new"), false});
        QList<int> allButSecond;
        for (int i = 0; i < 16; ++i)
            if (i != 1)
                allButSecond << i;
        Entries secondGone = entries(numbered(16), allButSecond);
        secondGone.removeAt(1);
        secondGone.prepend(ClipData{QStringLiteral("new"), false});
        QList<int> all;
        for (int i = 0; i < 16; ++i)
            all << i;

        QTest::newRow("first text") << Entries() << QStringLiteral("abc") << entries({"abc"}) << true;
        QTest::newRow("same text again") << entries({"abc"}) << QStringLiteral("abc") << entries({"abc"}) << false;
        QTest::newRow("present text keeps its place")
            << entries({"xyz", "abc"}) << QStringLiteral("abc") << entries({"xyz", "abc"}) << false;
        QTest::newRow("case counts") << entries({"abc"}) << QStringLiteral("ABC") << entries({"ABC", "abc"}) << true;
        QTest::newRow("full: the last unlocked goes") << full << QStringLiteral("new") << fullAfter << true;
        QTest::newRow("full: only the second unlocked") << entries(numbered(16), allButSecond) << QStringLiteral("new")
                                                        << secondGone << true;
        QTest::newRow("full and all locked") << entries(numbered(16), all) << QStringLiteral("new") << entries(numbered(16), all)
                                             << false;
        QTest::newRow("empty text") << entries({"abc"}) << QString() << entries({"abc"}) << false;
        QTest::newRow("text over the cap") << entries({"abc"}) << QString(ClipHistory::maxTextLength + 1, 'x')
                                           << entries({"abc"}) << false;
        QTest::newRow("text at the cap") << Entries() << QString(ClipHistory::maxTextLength, 'x')
                                         << entries({QString(ClipHistory::maxTextLength, 'x')}) << true;
    }

    void addText()
    {
        QFETCH(Entries, start);
        QFETCH(QString, text);
        QFETCH(Entries, expected);
        QFETCH(bool, rewritten);
        const auto monitor = monitorOver(start);
        const ino_t before = inodeOf(path);
        QSignalSpy updates(monitor.get(), &ClipMonitor::listUpdated);
        monitor->addText(text);
        QCOMPARE(monitor->history(), expected);
        QCOMPARE(updates.size(), 1);
        QCOMPARE(updates.at(0).at(0).value<Entries>(), expected);
        QCOMPARE(readAll(path), ClipHistory::serialize(expected));
        QCOMPARE(inodeOf(path) != before, rewritten);
    }

    void deleteLockAndClear()
    {
        const auto monitor = monitorOver(entries({"a", "b", "c"}, {1}));
        QSignalSpy updates(monitor.get(), &ClipMonitor::listUpdated);
        QCOMPARE(monitor->deleteItem(QStringLiteral("b")), entries({"a", "c"}));
        QCOMPARE(readAll(path), ClipHistory::serialize(entries({"a", "c"}))); // each edit saved by itself
        QCOMPARE(monitor->setLockState(QStringLiteral("c"), true), entries({"a", "c"}, {1}));
        QCOMPARE(monitor->setLockState(QStringLiteral("unknown"), true), entries({"a", "c"}, {1}));
        QCOMPARE(readAll(path), ClipHistory::serialize(entries({"a", "c"}, {1})));
        monitor->clear();
        QCOMPARE(monitor->history(), Entries());
        QCOMPARE(readAll(path), ClipHistory::serialize(Entries()));
        QCOMPARE(updates.size(), 4); // also when nothing changed
        QCOMPARE(ClipMonitor(path).history(), Entries());
    }

    // Another process holds the file's lock (a client stopped while it saved): deleting and locking in the paste
    // window never wait for it on the window's thread (the calls return well within the lock's wait), and no save
    // fails (each failed one is logged, and told); the poll's thread waits for it, and the lock let go within that
    // wait, the file holds both edits.
    void editsOfTheWindowNeverWaitForAnotherProcessesLock()
    {
        logcapture::clear();
        const auto monitor = monitorOver(entries({"a", "b", "c"}));
        monitor->startPolling();
        HeldLock held(path + QStringLiteral(".lock"));
        QVERIFY(held.isHeld());
        const QByteArray before = readAll(path);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(monitor->deleteItem(QStringLiteral("b")), entries({"a", "c"}));
        QCOMPARE(monitor->setLockState(QStringLiteral("c"), true), entries({"a", "c"}, {1}));
        const qint64 tookMs = clock.elapsed();
        const QByteArray meanwhile = readAll(path);
        held.release();
        QVERIFY2(tookMs < saveLockWaitMs, qPrintable(QString::number(tookMs)));
        QCOMPARE(meanwhile, before);
        QTRY_COMPARE(readAll(path), ClipHistory::serialize(entries({"a", "c"}, {1})));
        QVERIFY(monitor->stop(saveLockWaitMs * 2));
        QCOMPARE(logcapture::count(QStringLiteral("Cannot save")), 0);
        QCOMPARE(ClipMonitor(path).history(), entries({"a", "c"}, {1}));
    }

    void goldenBytesAndRoundTrip()
    {
        QCOMPARE(ClipHistory::serialize(entries({"ab"}, {0})).toHex(), QByteArray("00000001000000040061006201"));
        const Entries several = entries({QStringLiteral("多行\n文本"), QStringLiteral("😀 emoji"), "plain"}, {1});
        monitorOver(several);
        QCOMPARE(ClipMonitor(path).history(), several);
    }

    void hostileFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Entries>("expected");
        QTest::addColumn<qint64>("damagedAt"); // -1: a sound file

        const QByteArray threeEntries = RawFile().count(5).entry("a").entry("b").entry("c").bytes;
        QTest::newRow("count 5 holding 3 entries") << threeEntries << entries({"a", "b", "c"}) << qint64(threeEntries.size());
        QTest::newRow("count 1 holding 2 entries")
            << RawFile().count(1).entry("a").entry("b").bytes << entries({"a"}) << 4 + entrySize("a");
        QTest::newRow("count 0xFFFFFFFF") << RawFile().count(0xFFFFFFFF).entry("a").bytes << entries({"a"})
                                          << 4 + entrySize("a");
        QTest::newRow("count cut off") << QByteArray("\0\0\0", 3) << Entries() << qint64(0);
        QTest::newRow("odd byte length")
            << RawFile().count(2).entry("a", true).length(3).raw("abc").raw("\x01").bytes << entries({"a"}, {0})
            << 4 + entrySize("a");
        QTest::newRow("length past the end")
            << RawFile().count(2).entry("a").length(0x7FFFFFFE).raw("abcd").bytes << entries({"a"}) << 4 + entrySize("a");
        QTest::newRow("cut inside a text") << ClipHistory::serialize(entries({"abc"})).chopped(3) << Entries() << qint64(4);
        QTest::newRow("cut in the second entry")
            << ClipHistory::serialize(entries({"a", "bcd"}, {0})).chopped(3) << entries({"a"}, {0}) << 4 + entrySize("a");
        QTest::newRow("cut before a flag")
            << ClipHistory::serialize(entries({"a", "bcd"})).chopped(1) << entries({"a"}) << 4 + entrySize("a");
        QTest::newRow("a flag that is not 0 or 1")
            << RawFile().count(2).entry("a").length(2).raw(QByteArray("\0b\x02", 3)).bytes << entries({"a"})
            << 4 + entrySize("a");
        QTest::newRow("random bytes") << QByteArray::fromHex("8f3ab1c2d4e5f60718293a4b5c6d7e8f") << Entries() << qint64(4);
        QTest::newRow("random bytes after two entries")
            << RawFile().count(3).entry("a", true).entry("b").raw(QByteArray::fromHex("d4e5f60718293a4b5c")).bytes
            << entries({"a", "b"}, {0}) << 4 + entrySize("a") + entrySize("b");

        QTest::newRow("empty file") << QByteArray() << Entries() << qint64(-1);
        QTest::newRow("null, empty and repeated texts are left out")
            << RawFile().count(5).length(0xFFFFFFFF).raw("\x01").entry("").entry("a", true).entry("a").entry("b").bytes
            << entries({"a", "b"}, {0}) << qint64(-1);
        QTest::newRow("a text over the cap is left out")
            << RawFile().count(2).entry(QString(ClipHistory::maxTextLength + 1, 'x')).entry("b").bytes << entries({"b"})
            << qint64(-1);
    }

    // Entries before the damage are kept; the damaged file is copied aside once, with one log line, and only then
    // rewritten from what was kept. A sound file is neither copied nor rewritten.
    void hostileFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Entries, expected);
        QFETCH(qint64, damagedAt);
        const DataLimit limit(256 * 1024 * 1024);
        const ClipHistory::Loaded loaded = load(bytes);
        QCOMPARE(loaded.entries, expected);
        QCOMPARE(loaded.damagedAt, damagedAt);

        writeAll(path, bytes);
        logcapture::clear();
        QCOMPARE(ClipMonitor(path).history(), expected);
        const QStringList copies = asideCopies();
        if (damagedAt < 0) {
            QCOMPARE(copies, QStringList());
            QCOMPARE(readAll(path), bytes);
            QCOMPARE(logcapture::lines(), QStringList());
            return;
        }
        QCOMPARE(copies.size(), 1);
        const QString copy = dir->filePath(copies.first());
        QCOMPARE(readAll(copy), bytes);
        QCOMPARE(modeOf(copy), 0600u);
        QCOMPARE(readAll(path), ClipHistory::serialize(expected));
        QCOMPARE(logcapture::lines().size(), 1);
        QVERIFY2(logcapture::lines().first().contains(copy), qPrintable(logcapture::lines().first()));

        // The next start finds a sound file: nothing more is copied or logged.
        QCOMPARE(ClipMonitor(path).history(), expected);
        QCOMPARE(asideCopies(), copies);
        QCOMPARE(logcapture::lines().size(), 1);
    }

    // A file that cannot be read cannot be copied aside either: it is never written over, and every save that
    // does not write it says so.
    void unreadableFileIsNeverWrittenOver()
    {
        const QByteArray bytes = ClipHistory::serialize(entries({"a"}));
        writeAll(path, bytes);
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        logcapture::clear();
        {
            const WithoutFileOverride asUser;
            ClipMonitor monitor(path);
            monitor.addText(QStringLiteral("new"));
            QCOMPARE(monitor.history(), entries({"new"}));
            monitor.clear();
        }
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(readAll(path), bytes);
        QCOMPARE(asideCopies(), QStringList());
        const QStringList lines = logcapture::lines();
        QCOMPARE(lines.size(), 3); // the file kept, then the text added and the history cleared, neither saved
        QVERIFY2(lines.first().contains(QLatin1String("not written over")), qPrintable(lines.first()));
        QCOMPARE(lines.filter(QStringLiteral("Cannot save")).size(), 2);
    }

    // The history keeps its newest 16 entries; what lies past them is never read, damaged or not.
    void longFilesKeepTheNewestSixteen_data()
    {
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("16 entries") << fileOf(16);
        QTest::newRow("17 entries") << fileOf(17);
        QTest::newRow("100,000 entries") << fileOf(100000);
        QTest::newRow("100,000 entries, damaged past the 16th") << fileOf(100000).chopped(1) + "junk";
        // Repeats are read and left out until 16 different texts are kept.
        RawFile repeated;
        repeated.count(100016);
        for (int i = 0; i < 100000; ++i)
            repeated.entry(QStringLiteral("e0"));
        repeated.raw(fileOf(16).mid(4));
        QTest::newRow("100,000 repeats of the newest, then 15 more") << repeated.bytes;
    }

    void longFilesKeepTheNewestSixteen()
    {
        QFETCH(QByteArray, bytes);
        writeAll(path, bytes);
        logcapture::clear();
        const auto monitor = std::make_unique<ClipMonitor>(path);
        QStringList expected;
        for (int i = 0; i < 16; ++i)
            expected << QStringLiteral("e%1").arg(i);
        QCOMPARE(monitor->history(), entries(expected));
        QCOMPARE(asideCopies(), QStringList());
        QCOMPARE(logcapture::lines(), QStringList());
        QCOMPARE(readAll(path), bytes); // not rewritten until the history changes
        monitor->addText(QStringLiteral("new"));
        expected.removeLast();
        expected.prepend(QStringLiteral("new"));
        QCOMPARE(monitor->history(), entries(expected));
    }

    void randomlyMutatedFilesNeverBreakTheRules()
    {
        const QByteArray golden = ClipHistory::serialize(
            entries({"first", QStringLiteral("第二"), "third\nline", "4", QString(40, 'z')}, {1, 3}));
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const DataLimit limit(256 * 1024 * 1024);
        for (int round = 0; round < 2000; ++round) {
            QByteArray bytes = golden;
            for (int edits = 1 + random.bounded(4); edits > 0; --edits) {
                const int at = random.bounded(bytes.size() + 1);
                switch (random.bounded(4)) {
                case 0: if (at < bytes.size()) bytes[at] = char(random.bounded(256)); break;
                case 1: bytes.truncate(at); break;
                case 2: bytes.insert(at, char(random.bounded(256))); break;
                default: {
                    const quint32 big = random.generate();
                    bytes.replace(at, 4, QByteArray(reinterpret_cast<const char*>(&big), 4));
                }
                }
            }
            const Entries loaded = parse(bytes);
            QSet<QString> seen;
            for (const ClipData& entry : loaded) {
                QVERIFY2(ClipHistory::acceptable(entry.text), qPrintable(QStringLiteral("seed %1").arg(seed)));
                QVERIFY2(!seen.contains(entry.text), qPrintable(QStringLiteral("seed %1").arg(seed)));
                seen.insert(entry.text);
            }
        }
    }

    // Saves that fail keep the file as it was and the history in memory; each is logged with the file's path,
    // and the user is told once, in a box that names the file and the cause, until a save succeeds again.
    void failedSaveKeepsFileAndMemoryAndIsToldOnce_data()
    {
        QTest::addColumn<bool>("folder"); // a folder that may not be written, else a file its owner made read-only
        QTest::addColumn<QString>("cause");
        QTest::newRow("a folder that may not be written")
            << true << QStringLiteral("无法使用锁文件“clipdata.dat.lock”（权限不足）");
        QTest::newRow("a read-only file") << false << QStringLiteral("文件被设为只读");
    }

    void failedSaveKeepsFileAndMemoryAndIsToldOnce()
    {
        QFETCH(bool, folder);
        QFETCH(QString, cause);
        prepareClientApplication(); // as main prepares it: failed saves are told in boxes
        const auto window = windowInUse();
        const BoxAnswerer boxes;
        const auto monitor = monitorOver(entries({"a"}, {0}));
        const QString denied = folder ? dir->path() : path;
        const QFile::Permissions writable = QFile::permissions(denied);
        const QByteArray before = readAll(path);
        logcapture::clear();
        QVERIFY(QFile::setPermissions(denied, writable & ~(QFile::WriteOwner | QFile::WriteUser)));
        {
            const WithoutFileOverride asUser;
            monitor->addText(QStringLiteral("b"));
            monitor->setLockState(QStringLiteral("b"), true);
        }
        QCOMPARE(readAll(path), before);
        QCOMPARE(monitor->history(), entries({"b", "a"}, {0, 1}));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clipdata.dat"});
        QCOMPARE(logcapture::count(QStringLiteral("Cannot save ") + path), 2);
        const QString told = QStringLiteral("无法保存“%1”：%2。").arg(path, cause);
        QTRY_COMPARE(boxes.texts, QStringList{told});
        // Saved again, then failing again: told again.
        QVERIFY(QFile::setPermissions(denied, writable));
        monitor->addText(QStringLiteral("c"));
        QCOMPARE(readAll(path), ClipHistory::serialize(monitor->history()));
        QVERIFY(QFile::setPermissions(denied, writable & ~(QFile::WriteOwner | QFile::WriteUser)));
        {
            const WithoutFileOverride asUser;
            monitor->addText(QStringLiteral("d"));
        }
        QVERIFY(QFile::setPermissions(denied, writable));
        QTRY_COMPARE(boxes.texts, (QStringList{told, told}));
    }

    // Edits made in the paste window while the poll runs: another process's lock is not told of (the poll's thread
    // waits for it, then saves); a save that fails for another cause is told, once, as the poll's own saves are.
    void windowEditsWhileThePollRunsAreToldOnlyOfFailures()
    {
        prepareClientApplication();
        const auto window = windowInUse();
        const BoxAnswerer boxes;
        const auto monitor = monitorOver(entries({"a", "b", "c"}));
        monitor->startPolling();
        HeldLock held(path + QStringLiteral(".lock"));
        QVERIFY(held.isHeld());
        monitor->deleteItem(QStringLiteral("c"));
        held.release();
        QTRY_COMPARE(readAll(path), ClipHistory::serialize(entries({"a", "b"})));
        // The poll's save has ended once it looks at the clipboard again: the window's edits are then its own.
        QSignalSpy polled(monitor.get(), &ClipMonitor::polled);
        QVERIFY(polled.wait());
        const QFile::Permissions writable = QFile::permissions(dir->path());
        QVERIFY(QFile::setPermissions(dir->path(), writable & ~(QFile::WriteOwner | QFile::WriteUser)));
        {
            const WithoutFileOverride asUser;
            monitor->deleteItem(QStringLiteral("b"));
            monitor->setLockState(QStringLiteral("a"), true);
        }
        QVERIFY(QFile::setPermissions(dir->path(), writable));
        QVERIFY(monitor->stop(saveLockWaitMs * 2));
        QCOMPARE(readAll(path), ClipHistory::serialize(entries({"a", "b"})));
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("无法保存“%1”：无法使用锁文件“clipdata.dat.lock”（权限不足）。").arg(path)});
    }

    // The new history cut short by a file-size limit (a full disk) in a process of its own: the old file stays
    // byte for byte and the failure is logged; a limit the new file just fits saves it.
    void fullDiskKeepsTheFileWhole_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("saved");
        const qint64 whole = ClipHistory::serialize(entries({"new text", "a"})).size();
        QTest::newRow("no byte fits") << qint64(0) << false;
        QTest::newRow("one byte short") << whole - 1 << false;
        QTest::newRow("nothing cut") << whole << true;
    }

    void fullDiskKeepsTheFileWhole()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, saved);
        writeAll(path, ClipHistory::serialize(entries({"a"})));
        QProcess saver; // on the test's own display, as the client
        saver.start(QStringLiteral(CLIPSAVER_PATH), {path, QStringLiteral("new text"), QString::number(limit)});
        QVERIFY(saver.waitForFinished(60000));
        QCOMPARE(saver.exitCode(), 0);
        const QString log = QString::fromLocal8Bit(saver.readAllStandardError());
        QCOMPARE(readAll(path), ClipHistory::serialize(saved ? entries({"new text", "a"}) : entries({"a"})));
        QVERIFY2(log.contains(QStringLiteral("Cannot save ") + path) != saved, qPrintable(log));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"clipdata.dat"});
    }

    // Damaged files met within one second each get a copy of their own, never over a copy already there, and
    // the history is saved again each time. Every second of the next two minutes already has its first copy.
    void damagedFilesInOneSecondEachKeepTheirOwnCopy()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QStringList firstCopies;
        for (int second = -1; second <= 120; ++second) {
            const QString name = QStringLiteral("clipdata.dat.damaged-")
                                 + now.addSecs(second).toString(QStringLiteral("yyyyMMdd-HHmmss"));
            writeAll(dir->filePath(name), name.toUtf8());
            firstCopies << name;
        }
        logcapture::clear();
        QStringList ownCopies;
        for (const QString& text : {QStringLiteral("first"), QStringLiteral("second")}) {
            const QByteArray damaged = ClipHistory::serialize(entries({text})).chopped(1);
            writeAll(path, damaged);
            QCOMPARE(ClipMonitor(path).history(), Entries());
            QCOMPARE(readAll(path), ClipHistory::serialize(Entries()));
            QStringList copies = asideCopies();
            for (const QString& name : firstCopies + ownCopies)
                copies.removeOne(name);
            QCOMPARE(copies.size(), 1);
            QCOMPARE(readAll(dir->filePath(copies.first())), damaged);
            ownCopies << copies.first();
        }
        for (const QString& name : firstCopies)
            QCOMPARE(readAll(dir->filePath(name)), name.toUtf8());
        QCOMPARE(logcapture::lines().size(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(logcapture::lines().at(i).contains(dir->filePath(ownCopies.at(i))),
                     qPrintable(logcapture::lines().at(i)));
    }

    // A save made on what another process saved since this one read the file: this process's edits made again
    // on it; with the file as read, the history as this process has it.
    void rebase_data()
    {
        QTest::addColumn<Entries>("base"); // what the file held when it was read
        QTest::addColumn<Entries>("ours");
        QTest::addColumn<QStringList>("fresh"); // texts copied here since
        QTest::addColumn<Entries>("theirs"); // what the file holds at the save
        QTest::addColumn<Entries>("merged");
        QTest::newRow("nothing changed anywhere") << entries({"a", "b"}) << entries({"a", "b"}) << QStringList()
                                                  << entries({"a", "b"}) << entries({"a", "b"});
        QTest::newRow("the file as read: ours, copies, deletes and locks")
            << entries({"a", "b", "c"}) << entries({"y", "x", "a", "c"}, {3}) << QStringList{"x", "y"}
            << entries({"a", "b", "c"}) << entries({"y", "x", "a", "c"}, {3});
        QTest::newRow("copied in both: ours in front") << entries({"a"}) << entries({"x", "a"}) << QStringList{"x"}
                                                       << entries({"p", "a"}) << entries({"x", "p", "a"});
        QTest::newRow("deleted here, kept there") << entries({"a", "b"}) << entries({"a"}) << QStringList()
                                                  << entries({"p", "a", "b"}) << entries({"p", "a"});
        QTest::newRow("deleted there, kept here") << entries({"a", "b"}) << entries({"a", "b"}) << QStringList()
                                                  << entries({"a"}) << entries({"a"});
        QTest::newRow("locked here, the rest of theirs as it is")
            << entries({"a", "b"}) << entries({"a", "b"}, {1}) << QStringList() << entries({"b", "a"}, {1})
            << entries({"b", "a"}, {0, 1});
        QTest::newRow("unlocked here, locked there before")
            << entries({"a", "b"}, {1}) << entries({"a", "b"}) << QStringList() << entries({"a", "b"}, {0, 1})
            << entries({"a", "b"}, {0});
        QTest::newRow("cleared here: what there added stays")
            << entries({"a", "b"}) << Entries() << QStringList() << entries({"p", "a", "b"}) << entries({"p"});
        QTest::newRow("deleted and copied again here: in front")
            << entries({"a", "b"}) << entries({"b", "a"}) << QStringList{"b"} << entries({"a", "b"}) << entries({"b", "a"});
        QTest::newRow("copied here and locked") << entries({"a"}) << entries({"x", "a"}, {0}) << QStringList{"x"}
                                                << entries({"a"}) << entries({"x", "a"}, {0});
        const QStringList sixteen = numbered(16);
        const QStringList oursFull = QStringList{"x"} + sixteen.mid(0, 15);
        const QStringList theirsFull = QStringList{"p"} + sixteen.mid(0, 15);
        QTest::newRow("theirs full: the copy makes room as a copy does")
            << entries(sixteen) << entries(oursFull) << QStringList{"x"} << entries(theirsFull)
            << entries(QStringList{"x", "p"} + sixteen.mid(0, 14));
        QList<int> all;
        for (int i = 0; i < 16; ++i)
            all << i;
        QTest::newRow("theirs full and all locked: the copy finds no room")
            << Entries() << entries({"x"}) << QStringList{"x"} << entries(sixteen, all) << entries(sixteen, all);
    }

    void rebase()
    {
        QFETCH(Entries, base);
        QFETCH(Entries, ours);
        QFETCH(QStringList, fresh);
        QFETCH(Entries, theirs);
        QFETCH(Entries, merged);
        QCOMPARE(ClipHistory::rebase(base, ours, QSet<QString>(fresh.cbegin(), fresh.cend()), theirs), merged);
    }

    // Texts copied, locked and deleted while the file cannot be written: the save that succeeds writes what the
    // history shows, whatever came and went meanwhile.
    void manyEditsWhileTheFileCannotBeWritten()
    {
        const auto monitor = monitorOver(entries({"kept"}, {0}));
        const QFile::Permissions writable = QFile::permissions(dir->path());
        QVERIFY(QFile::setPermissions(dir->path(), writable & ~(QFile::WriteOwner | QFile::WriteUser)));
        {
            const WithoutFileOverride asUser;
            for (int i = 0; i < 200; ++i) {
                monitor->addText(QStringLiteral("t%1").arg(i));
                if (i % 7 == 0)
                    monitor->setLockState(QStringLiteral("t%1").arg(i), true);
                if (i % 5 == 0)
                    monitor->deleteItem(QStringLiteral("t%1").arg(i - 1));
            }
        }
        QVERIFY(QFile::setPermissions(dir->path(), writable));
        QCOMPARE(readAll(path), ClipHistory::serialize(entries({"kept"}, {0})));
        const Entries shown = monitor->history();
        QCOMPARE(shown.size(), ClipHistory::maxEntries);
        QVERIFY(monitor->saveEdits(0));
        QCOMPARE(readAll(path), ClipHistory::serialize(shown));
        QVERIFY(monitor->saveEdits(0).path.isEmpty()); // nothing left to save
        QCOMPARE(ClipMonitor(path).history(), shown);
    }

    // The paste window's edit handed to the poll (another process held the lock) is saved when the poll is
    // stopped before its next look at the clipboard.
    void stopRunsTheSaveHandedToThePoll()
    {
        const auto monitor = monitorOver(entries({"a", "b"}));
        monitor->startPolling();
        // The GUI thread runs no events from here: the poll waits for its read of the clipboard until stopped.
        QElapsedTimer waited;
        waited.start();
        while (!monitor->readPending() && waited.elapsed() < ClipMonitor::readWaitMs)
            QThread::yieldCurrentThread();
        QVERIFY(monitor->readPending());
        HeldLock held(path + QStringLiteral(".lock"));
        QVERIFY(held.isHeld());
        QCOMPARE(monitor->deleteItem(QStringLiteral("b")), entries({"a"}));
        held.release();
        QVERIFY(monitor->stop(saveLockWaitMs * 2));
        QCOMPARE(readAll(path), ClipHistory::serialize(entries({"a"})));
    }

    // Another program holds the file's lock past the wait of the poll's own save: it gives up, and the user is
    // told once, in a box naming the lock file; the file is as it was, the history keeps the text.
    void heldLockPastThePollsWaitIsTold()
    {
        prepareClientApplication();
        const auto window = windowInUse();
        const BoxAnswerer boxes;
        const auto monitor = monitorOver(entries({"a"}));
        HeldLock held(path + QStringLiteral(".lock"));
        QVERIFY(held.isHeld());
        const QByteArray before = readAll(path);
        QGuiApplication::clipboard()->setText(QStringLiteral("copied while held"));
        monitor->startPolling();
        const QString told =
            QStringLiteral("无法保存“%1”：另一个程序正在保存它，锁文件“clipdata.dat.lock”一直未释放。").arg(path);
        QTRY_VERIFY2_WITH_TIMEOUT(boxes.texts == QStringList{told}, qPrintable(boxes.texts.join(QLatin1Char('\n'))),
                                  saveLockWaitMs * 6);
        QCOMPARE(readAll(path), before);
        QCOMPARE(monitor->history(), entries({"copied while held", "a"}));
        held.release();
        QVERIFY(monitor->stop(saveLockWaitMs * 2));
        QGuiApplication::clipboard()->clear();
        QCOMPARE(boxes.texts, QStringList{told});
    }

    void savedFileIsOwnerOnly()
    {
        const auto monitor = monitorOver(Entries());
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        monitor->addText(QStringLiteral("secret-ish"));
        QCOMPARE(modeOf(path), 0600u);
        QFile::remove(path);
        monitor->addText(QStringLiteral("another"));
        QCOMPARE(modeOf(path), 0600u);
    }
};

QTEST_MAIN(TestClipHistory)
#include "tst_cliphistory.moc"
