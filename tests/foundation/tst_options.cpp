#include "faultlog.h"
#include "fileoverride.h"
#include "filetree.h"
#include "heldlock.h"
#include "options.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A settings file with a section after the general one, so that the general key set below is not its last line.
const QByteArray storedSettings = "[General]\nb=true\ni=7\ns=C:/shots\n\n[ExitOptions]\nExit=false\nNoPrompt=true\n";
const QString longValue = QString(300, QLatin1Char('x'));

// The bytes QSettings makes of storedSettings with "s" set to longValue.
QByteArray settingsWithLongValue()
{
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(QStringLiteral("set.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(storedSettings) != storedSettings.size())
        return QByteArray();
    file.close();
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("s"), longValue);
    }
    return filetree::readFile(path);
}

} // namespace

class TestOptions : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    static void writeIni(const QByteArray& content)
    {
        QFile file(QStringLiteral("set.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // Setting an option to the value it has neither writes the file nor announces a change.
    template <class Option, class Value>
    static void setsCurrentValue(const Value& value)
    {
        Option option(QStringLiteral("key"), value);
        QSignalSpy spy(&option, &Option::valueChanged);
        option.set(value);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!QFile::exists(QStringLiteral("set.ini")));
    }

private slots:
    void init()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        QFile::remove(QStringLiteral("set.ini"));
    }

    void loadsAtConstruction_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("boolValue");
        QTest::addColumn<int>("intValue");
        QTest::addColumn<QString>("stringValue");
        QTest::newRow("no file: defaults") << QByteArray() << true << 50 << QStringLiteral("def");
        QTest::newRow("stored values") << QByteArray("[General]\nb=false\ni=7\ns=C:/shots\n") << false << 7
                                       << QStringLiteral("C:/shots");
        QTest::newRow("text where a number belongs") << QByteArray("[General]\ni=abc\n") << true << 0
                                                     << QStringLiteral("def");
        QTest::newRow("bool as 0") << QByteArray("[General]\nb=0\n") << false << 50 << QStringLiteral("def");
        QTest::newRow("bool as any other text") << QByteArray("[General]\nb=yes\n") << true << 50
                                                << QStringLiteral("def");
        QTest::newRow("bool as FALSE") << QByteArray("[General]\nb=FALSE\n") << false << 50 << QStringLiteral("def");
        QTest::newRow("list where text belongs") << QByteArray("[General]\ns=a, b\n") << true << 50
                                                 << QStringLiteral("def");
    }

    void loadsAtConstruction()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, boolValue);
        QFETCH(int, intValue);
        QFETCH(QString, stringValue);
        if (!ini.isEmpty())
            writeIni(ini);
        QCOMPARE(BoolOption(QStringLiteral("b"), true).get(), boolValue);
        QCOMPARE(IntOption(QStringLiteral("i"), 50).get(), intValue);
        QCOMPARE(StringOption(QStringLiteral("s"), QStringLiteral("def")).get(), stringValue);
    }

    void setWritesFileBeforeSignal()
    {
        IntOption option(QStringLiteral("hs_main_cloud"), 50);
        int seenInFile = -1;
        connect(&option, &IntOption::valueChanged, this, [&] {
            seenInFile = QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).value(QStringLiteral("hs_main_cloud")).toInt();
        });
        QSignalSpy spy(&option, &IntOption::valueChanged);
        option.set(80);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 80);
        QCOMPARE(seenInFile, 80);
        QCOMPARE(option.get(), 80);
    }

    void setWithCurrentValueDoesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("bool") << QStringLiteral("bool");
        QTest::newRow("int") << QStringLiteral("int");
        QTest::newRow("string") << QStringLiteral("string");
    }

    void setWithCurrentValueDoesNothing()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("bool"))
            setsCurrentValue<BoolOption>(true);
        else if (kind == QLatin1String("int"))
            setsCurrentValue<IntOption>(50);
        else
            setsCurrentValue<StringOption>(QStringLiteral("/tmp"));
    }

    // A stream's quality command reads the options on its own thread while the settings dialog sets them.
    void readsOnAnotherThreadWhileSet()
    {
        BoolOption flag(QStringLiteral("b"), false);
        IntOption number(QStringLiteral("i"), 0);
        StringOption text(QStringLiteral("s"), QStringLiteral("a"));
        std::atomic<bool> done{false};
        int torn = 0;
        std::thread reader([&] {
            while (!done) {
                const bool f = flag.get(); // a race on it shows only under a sanitizer
                Q_UNUSED(f)
                const int n = number.get();
                const QString t = text.get();
                torn += (n != 0 && n != 1000000) + (t != QLatin1String("a") && t != QStringLiteral("一段较长的文字"));
            }
        });
        for (int round = 0; round < 200; ++round) {
            flag.set(round % 2);
            number.set(round % 2 ? 1000000 : 0);
            text.set(round % 2 ? QStringLiteral("一段较长的文字") : QStringLiteral("a"));
        }
        done = true;
        reader.join();
        QCOMPARE(torn, 0);
    }

    // The new file cut short at several points by a file-size limit (a full disk) in a process of its own: the
    // old file stays byte for byte and the failure is logged; a limit the new file just fits saves it.
    void fullDiskKeepsTheFileWhole_data()
    {
        const QByteArray whole = settingsWithLongValue();
        QVERIFY(whole.endsWith("\nNoPrompt=true\n"));
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<bool>("saved");
        QTest::newRow("cut in the last line") << qint64(whole.size() - 1) << false;
        QTest::newRow("cut before the last line") << qint64(whole.size() - QByteArray("NoPrompt=true\n").size()) << false;
        QTest::newRow("nothing cut") << qint64(whole.size()) << true;
    }

    void fullDiskKeepsTheFileWhole()
    {
        QFETCH(qint64, limit);
        QFETCH(bool, saved);
        QVERIFY(limit > storedSettings.size()); // the copy of the old file fits: the new contents are cut
        writeIni(storedSettings);
        QProcess saver;
        saver.start(QStringLiteral(OPTIONSAVER_PATH),
                    {dir.path(), QStringLiteral("s"), longValue, QString::number(limit)});
        QVERIFY(saver.waitForFinished(60000));
        QCOMPARE(saver.exitCode(), 0);
        const QString log = QString::fromLocal8Bit(saver.readAllStandardError());
        QCOMPARE(filetree::readFile(QStringLiteral("set.ini")), saved ? settingsWithLongValue() : storedSettings);
        QVERIFY2(log.contains(QLatin1String("Cannot save set.ini")) != saved, qPrintable(log));
        const QString told = QString::fromUtf8(saver.readAllStandardOutput());
        QVERIFY2(told.startsWith(QStringLiteral("无法保存“%1”：").arg(dir.filePath(QStringLiteral("set.ini")))) != saved,
                 qPrintable(told));
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("set.ini")});
    }

    // What stands in the way of a save, each met by a save in a process of its own: the save ends (a wait only a
    // hang outlasts), the file stays as it was, and the user is told which file and why. Something at the lock's
    // name that is no file fails the save at once: opening a FIFO would wait for a writer for ever, a socket
    // cannot be opened at all.
    void whatStandsInTheWayIsNamed_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QString>("cause");
        const QString lock = QStringLiteral("无法使用锁文件“set.ini.lock”（%1）");
        QTest::newRow("a full disk") << "full disk" << QStringLiteral("磁盘空间不足");
        QTest::newRow("a FIFO at the lock's name") << "fifo" << lock.arg(QStringLiteral("同名的不是普通文件"));
        QTest::newRow("a socket at the lock's name") << "socket" << lock.arg(QStringLiteral("同名的不是普通文件"));
        QTest::newRow("a link at the lock's name") << "link" << lock.arg(QStringLiteral("同名的是一个符号链接"));
    }

    void whatStandsInTheWayIsNamed()
    {
        QFETCH(QString, obstacle);
        QFETCH(QString, cause);
        writeIni(storedSettings);
        const QString lock = dir.filePath(QStringLiteral("set.ini.lock"));
        QLocalServer socket;
        QMap<QString, QString> environment;
        if (obstacle == QLatin1String("full disk")) {
            // The tests' preloaded library fails every write to a file of that name as a full disk does.
            environment = faultlog::preloaded(QStringLiteral(FAULT_LIBRARY), dir.path(),
                                              QFileInfo(QStringLiteral(OPTIONSAVER_PATH)).fileName());
            environment.insert(QStringLiteral("ORVANTA_FAULT_FULL"), QStringLiteral("set.ini"));
        } else if (obstacle == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        } else if (obstacle == QLatin1String("socket")) {
            QVERIFY(socket.listen(lock));
        } else {
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), lock));
        }
        QProcess saver;
        saver.setProcessEnvironment(faultlog::withThis(environment));
        saver.start(QStringLiteral(OPTIONSAVER_PATH), {dir.path(), QStringLiteral("s"), longValue, QString::number(1 << 20)});
        QVERIFY(saver.waitForFinished(240000));
        QCOMPARE(saver.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(saver.readAllStandardOutput()).trimmed(),
                 QStringLiteral("无法保存“%1”：%2。").arg(dir.filePath(QStringLiteral("set.ini")), cause));
        QCOMPARE(filetree::readFile(QStringLiteral("set.ini")), storedSettings);
        socket.close();
        QFile::remove(lock);
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("set.ini")});
    }

    // Another program holding the lock is waited for: the save goes ahead once it is let go. The library preloaded
    // into the saver logs each time it opens the lock, so the lock is let go only after the saver found it held.
    void heldLockIsWaitedFor()
    {
        writeIni(storedSettings);
        const QString lock = dir.filePath(QStringLiteral("set.ini.lock"));
        HeldLock held(lock);
        QVERIFY(held.isHeld());
        const QString log = dir.filePath(QStringLiteral("operations.log"));
        QProcess saver;
        saver.setProcessEnvironment(faultlog::withThis(faultlog::preloaded(
            QStringLiteral(FAULT_LIBRARY), dir.path(), QFileInfo(QStringLiteral(OPTIONSAVER_PATH)).fileName(), QString(), log)));
        saver.start(QStringLiteral(OPTIONSAVER_PATH), {dir.path(), QStringLiteral("s"), longValue, QString::number(1 << 20)});
        const auto lockOpenings = [&] {
            const QVector<faultlog::Operation> operations = faultlog::read(log);
            return std::count_if(operations.cbegin(), operations.cend(),
                                 [&](const faultlog::Operation& operation) { return operation.path == lock; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(lockOpenings() >= 2 || saver.state() == QProcess::NotRunning, 30000);
        held.release();
        QVERIFY(saver.state() == QProcess::NotRunning || saver.waitForFinished(240000));
        QCOMPARE(QString::fromUtf8(saver.readAllStandardOutput()).trimmed(), QString()); // nothing to tell
        QCOMPARE(filetree::readFile(QStringLiteral("set.ini")), settingsWithLongValue());
        QFile::remove(log);
    }

    // QSettings re-reads a file only when its size or its time to the millisecond changed: writes of the same
    // size that come faster than that are read back all the same. A memory file system writes fastest.
    void everyQuickWriteIsReadBack()
    {
        QTemporaryDir fast(QStringLiteral("/dev/shm/tst_options-XXXXXX"));
        QVERIFY(QDir::setCurrent(fast.isValid() ? fast.path() : dir.path()));
        IntOption option(QStringLiteral("i"), 0);
        for (int round = 1; round <= 100; ++round) {
            option.set(round % 10);
            QCOMPARE(QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).value(QStringLiteral("i")).toInt(),
                     round % 10);
        }
    }

    // "set.ini" kept elsewhere by the user, a link in the working folder leading to it (through another link, or
    // to a file not made yet): every save writes through to that file, and the link stays a link.
    void linkIsWrittenThrough_data()
    {
        QTest::addColumn<bool>("throughSecondLink");
        QTest::addColumn<bool>("fileExists");
        QTest::newRow("a link to the file") << false << true;
        QTest::newRow("a link to a link to the file") << true << true;
        QTest::newRow("a link to a file not made yet") << false << false;
    }

    void linkIsWrittenThrough()
    {
        QFETCH(bool, throughSecondLink);
        QFETCH(bool, fileExists);
        QTemporaryDir elsewhere;
        const QString kept = elsewhere.filePath(QStringLiteral("kept.ini"));
        if (fileExists)
            QVERIFY(filetree::writeFile(kept, storedSettings));
        const QString second = elsewhere.filePath(QStringLiteral("second-link"));
        QVERIFY(QFile::link(kept, second));
        QVERIFY(QFile::link(throughSecondLink ? second : kept, QStringLiteral("set.ini")));
        IntOption number(QStringLiteral("i"), 0);
        StringOption text(QStringLiteral("s"), QString());
        QVERIFY(number.set(42));
        QVERIFY(text.set(QStringLiteral("链接")));
        QVERIFY(QFileInfo(QStringLiteral("set.ini")).isSymLink());
        QCOMPARE(QFileInfo(QStringLiteral("set.ini")).symLinkTarget(), throughSecondLink ? second : kept);
        const QSettings read(kept, QSettings::IniFormat);
        QCOMPARE(read.value(QStringLiteral("i")).toInt(), 42);
        QCOMPARE(read.value(QStringLiteral("s")).toString(), QStringLiteral("链接"));
        if (fileExists)
            QCOMPARE(read.value(QStringLiteral("ExitOptions/NoPrompt")).toString(), QStringLiteral("true"));
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("set.ini")});
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
                 (QStringList{QStringLiteral("kept.ini"), QStringLiteral("second-link")}));
        QFile::remove(QStringLiteral("set.ini"));
    }

    // A change is taken in on a file of the system's temporary folder: where there is none to be had, the save
    // says so, and leaves the file as it was.
    void noTemporaryFolderIsTold()
    {
        writeIni(storedSettings);
        IntOption option(QStringLiteral("i"), 0);
        const QString temporaryFolder = dir.filePath(QStringLiteral("temporary"));
        QVERIFY(QDir().mkdir(temporaryFolder));
        QVERIFY(QFile::setPermissions(temporaryFolder, QFile::ReadOwner | QFile::ExeOwner));
        const QByteArray temporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporaryFolder));
        SaveResult saved;
        {
            const WithoutFileOverride asUser;
            saved = option.set(8);
        }
        qputenv("TMPDIR", temporary);
        QVERIFY(QDir(temporaryFolder).removeRecursively());
        QVERIFY(!saved);
        QCOMPARE(saved.cause, QStringLiteral("无法在临时文件夹中建立临时文件"));
        QCOMPARE(filetree::readFile(QStringLiteral("set.ini")), storedSettings);
    }

    // A slider moved over its range saves at each step, all day long: no save keeps a file open, or the client
    // would run out of them.
    void savesKeepNoFileOpen()
    {
        writeIni(storedSettings);
        IntOption option(QStringLiteral("i"), 0);
        const auto openFiles = [] {
            return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
        };
        QVERIFY(option.set(1)); // what the first save opens once (Qt's own) stays open
        const int before = openFiles();
        for (int step = 2; step <= 200; ++step)
            QVERIFY(option.set(step));
        QCOMPARE(openFiles(), before);
    }

    void readBoolSettingSeesLatestWrite()
    {
        BoolOption earlier(QStringLiteral("same_key"), false);
        BoolOption writer(QStringLiteral("same_key"), false);
        writer.set(true);
        QVERIFY(readBoolSetting(QStringLiteral("same_key")));
        QVERIFY(!earlier.get()); // loaded once, never re-reads
    }
};

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
