/*
 * Lets a separate crasher process die in a sandbox of its own and checks what is left behind: the
 * terminating signal, the log on stderr, the dump file and the arguments given to the reporter.
 * The reporter is a shell script that runs as its own process, so its result is polled for after
 * the crasher has ended. The core limit and time zone set in initTestCase are inherited by the
 * crashers and must be in place before the first one starts. The timestamp formatter is also
 * called directly and compared with Qt's own calendar.
 */
#include "crashdump.h"

#include <QtTest>

#include <csignal>
#include <ctime>
#include <sys/resource.h>

namespace {

// Must equal the version crasher.cpp passes to CrashDump::install.
const QString kVersion = QStringLiteral("v3.2.54");
// Gives fourteen digits; the buffer in localTimestamp and the pattern in crashSurvivesBrokenSetup
// count on that length.
const QString kTimestampFormat = QStringLiteral("yyyyMMddhhmmss");
const QString kDumpFolder = QStringLiteral("DumpCrashes");

struct Crash {
    QProcess::ExitStatus status;
    int signal; // Qt reports the terminating signal as the exit code of a crash
    QString log;
};

QString readText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing dump fails in the checks of its
    // content.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A copy of the crasher in its own application folder, run from a different working directory.
class Sandbox {
public:
    // Paths built from this one are compared literally with those the reporter receives, so
    // symbolic links in the temporary path are resolved first.
    Sandbox() : m_appPath(QFileInfo(m_appDir.path()).canonicalFilePath()) {}

    // QFile::copy carries the permissions over, so the copy can be executed.
    bool installCrasher() const { return QFile::copy(QStringLiteral(CRASHER_PATH), path(QStringLiteral("crasher"))); }

    // Records its argument count, then each argument on a line; renamed into place so polling never sees half of it.
    bool installReporter() const
    {
        QFile script(path(QStringLiteral("reporter")));
        // The script is flushed and closed when `script` goes out of scope, which is before a
        // crasher can start it. In it, $0 is the path it was started by, so reporter.args lands
        // beside it.
        return script.open(QIODevice::WriteOnly)
            && script.write("#!/bin/sh\n"
                            "{ echo \"$#\"; printf '%s\\n' \"$@\"; } > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n")
            > 0
            && script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }

    // A plain file where the dump folder should go.
    bool blockDumpFolder() const
    {
        QFile file(path(kDumpFolder));
        return file.open(QIODevice::WriteOnly);
    }

    Crash crash(const QString& mode, const QString& token) const
    {
        QProcess process;
        process.setWorkingDirectory(m_workDir.path());
        // An empty token is left out altogether, so the crasher never calls setToken: that is the
        // signed-out case.
        process.start(path(QStringLiteral("crasher")), token.isEmpty() ? QStringList{mode} : QStringList{mode, token});
        process.waitForFinished(10000);
        return {process.exitStatus(), process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
    }

    QString path(const QString& name) const { return m_appPath + '/' + name; }
    QString reporterArgsFile() const { return path(QStringLiteral("reporter.args")); }
    QStringList dumps() const { return QDir(path(kDumpFolder)).entryList(QDir::Files); }

    QStringList reporterArgs() const
    {
        const QString text = readText(reporterArgsFile());
        // One newline at most is cut, so that split adds no empty entry at the end while empty
        // arguments survive: "3\nv3.2.54\n\n/a.dmp\n" gives 3, v3.2.54, an empty token and /a.dmp.
        return text.chopped(text.endsWith('\n') ? 1 : 0).split('\n');
    }

    QStringList workDirEntries() const
    {
        // Hidden entries count too, so an empty list means the crash left nothing in the working
        // directory.
        return QDir(m_workDir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_appDir;
    QTemporaryDir m_workDir;
    // Declared after m_appDir, because its initializer reads that folder's path and members are
    // initialized in declaration order.
    QString m_appPath;
};

QDateTime wholeSecond(const QDateTime& time)
{
    // Dump names carry whole seconds. A run begun at 12:00:05.200 may be stamped 12:00:05, which
    // would lie before the unrounded start.
    return time.addMSecs(-time.time().msec());
}

} // namespace

class TestCrashDump : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void crashWritesDumpAndStartsReporter_data();
    void crashWritesDumpAndStartsReporter();
    void tokenChangedWhileCrashingIsNeverTorn();
    void crashSurvivesBrokenSetup_data();
    void crashSurvivesBrokenSetup();
    void localTimestamp_data();
    void localTimestamp();
};

void TestCrashDump::initTestCase()
{
    // The crashes are deliberate: keep core files out of the working directory the tests inspect.
    const rlimit noCore{0, 0};
    QCOMPARE(setrlimit(RLIMIT_CORE, &noCore), 0);
    // Local time 8 hours off UTC (a POSIX rule, no tz database needed) for us and the crashers,
    // so a dump name that ignores the local offset falls outside the window.
    qputenv("TZ", "CST-8");
    // Makes the C library of this process take up the new zone. The sign in a POSIX rule is
    // reversed: CST-8 is UTC+8.
    tzset();
    QVERIFY(QFileInfo::exists(QStringLiteral(CRASHER_PATH)));
}

void TestCrashDump::crashWritesDumpAndStartsReporter_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("signalName");

    const QString token = QStringLiteral("tok-7f3a9c-secret");
    QTest::newRow("segv, signed in") << "segv" << token << int(SIGSEGV) << "SIGSEGV";
    QTest::newRow("segv, signed out") << "segv" << QString() << int(SIGSEGV) << "SIGSEGV";
    QTest::newRow("abort, signed in") << "abort" << token << int(SIGABRT) << "SIGABRT";
    QTest::newRow("abort, signed out") << "abort" << QString() << int(SIGABRT) << "SIGABRT";
}

void TestCrashDump::crashWritesDumpAndStartsReporter()
{
    QFETCH(QString, mode);
    QFETCH(QString, token);
    QFETCH(int, signal);
    QFETCH(QString, signalName);
    Sandbox box;
    QVERIFY(box.installCrasher());
    QVERIFY(box.installReporter());

    const QDateTime before = wholeSecond(QDateTime::currentDateTime());
    const Crash crash = box.crash(mode, token);
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(crash.status, QProcess::CrashExit);
    QCOMPARE(crash.signal, signal);
    QVERIFY2(crash.log.contains(QStringLiteral("Process started successfully")), qPrintable(crash.log));
    // The empty token needs its own way out, since contains() is true for an empty string.
    QVERIFY(token.isEmpty() || !crash.log.contains(token));

    const QStringList dumps = box.dumps();
    QCOMPARE(dumps.size(), 1);
    const QString name = dumps.first();
    QVERIFY2(name.endsWith(QStringLiteral(".dmp")), qPrintable(name));
    // Without ".dmp" the name is parsed as local time, so it can be compared with `before` and
    // `after` directly.
    const QDateTime stamp = QDateTime::fromString(name.chopped(4), kTimestampFormat);
    QVERIFY2(stamp.isValid() && before <= stamp && stamp <= after, qPrintable(name));

    const QString dumpPath = box.path(kDumpFolder + '/' + name);
    const QString dump = readText(dumpPath);
    QVERIFY2(dump.contains(signalName) && dump.contains(kVersion), qPrintable(dump));
    QVERIFY(token.isEmpty() || !dump.contains(token));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(box.reporterArgsFile()), 5000);
    // The leading 3 is the argument count. Signed out, the token is still passed as an empty
    // argument, so the dump path keeps its place.
    QCOMPARE(box.reporterArgs(), (QStringList{QStringLiteral("3"), kVersion, token, dumpPath}));
    QCOMPARE(box.workDirEntries(), QStringList());
}

void TestCrashDump::tokenChangedWhileCrashingIsNeverTorn()
{
    // 204 characters against the one of "x": a copy mixed from both would equal neither.
    const QString token = QStringLiteral("tok-") + QString(200, QLatin1Char('y'));
    for (int run = 0; run < 30; ++run) { // a tear needs a rewrite inside a short window: try often
        // A new sandbox for each run, so the arguments of an earlier reporter cannot be taken for
        // this one's.
        Sandbox box;
        QVERIFY(box.installCrasher());
        QVERIFY(box.installReporter());
        QCOMPARE(box.crash(QStringLiteral("segv-racing"), token).signal, int(SIGSEGV));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(box.reporterArgsFile()), 5000);
        // Entry 0 is the count and entry 1 the version, so the token is entry 2; value() gives an
        // empty string if the list is shorter, which fails the check below.
        const QString handed = box.reporterArgs().value(2);
        QVERIFY2(handed == token || handed == QLatin1String("x"), qPrintable(handed));
    }
}

void TestCrashDump::crashSurvivesBrokenSetup_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("withReporter");
    QTest::addColumn<bool>("blockFolder");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QStringList>("expectedLog");

    const QStringList noReporter{QStringLiteral("Failed to start process: No such file or directory")};
    QTest::newRow("no reporter, segv") << "segv" << false << false << int(SIGSEGV) << noReporter;
    QTest::newRow("no reporter, abort") << "abort" << false << false << int(SIGABRT) << noReporter;
    // Failing to create the folder must not keep the reporter from being started, hence both lines
    // in the log.
    QTest::newRow("dump folder blocked") << "segv" << true << true << int(SIGSEGV)
                                         << QStringList{QStringLiteral("创建DumpCrashes文件夹失败！"),
                                                        QStringLiteral("Process started successfully")};
}

void TestCrashDump::crashSurvivesBrokenSetup()
{
    QFETCH(QString, mode);
    QFETCH(bool, withReporter);
    QFETCH(bool, blockFolder);
    QFETCH(int, signal);
    QFETCH(QStringList, expectedLog);
    Sandbox box;
    QVERIFY(box.installCrasher());
    QVERIFY(!withReporter || box.installReporter());
    QVERIFY(!blockFolder || box.blockDumpFolder());

    const Crash crash = box.crash(mode, QString());
    QCOMPARE(crash.status, QProcess::CrashExit);
    QCOMPARE(crash.signal, signal);
    for (const QString& line : expectedLog)
        QVERIFY2(crash.log.contains(line), qPrintable(crash.log));
    QCOMPARE(box.workDirEntries(), QStringList());
    if (withReporter) {
        // The reporter still gets the path the dump would have had.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(box.reporterArgsFile()), 5000);
        // The folder path is escaped so that its characters match literally. The digits are
        // matched by count alone, as the time of the crash is not checked here.
        const QRegularExpression dumpPath('^' + QRegularExpression::escape(box.path(kDumpFolder)) + "/\\d{14}\\.dmp$");
        QVERIFY2(dumpPath.match(box.reporterArgs().value(3)).hasMatch(), qPrintable(box.reporterArgs().join('|')));
    }
}

void TestCrashDump::localTimestamp_data()
{
    QTest::addColumn<qint64>("utcSeconds");
    QTest::addColumn<int>("utcOffset");

    QTest::newRow("epoch") << qint64(0) << 0;
    // Five hours before the epoch is 19691231190000: the local second count is negative, so the
    // day must be rounded down, not towards zero.
    QTest::newRow("before epoch, west of UTC") << qint64(0) << -5 * 3600;
    QTest::newRow("leap day") << qint64(951827696) << 0;
    // 19991231235959 in UTC becomes 20000101075959, so the offset carries through day, month and
    // year.
    QTest::newRow("new year, east of UTC") << qint64(946684799) << 8 * 3600;
    // One second past 2100-02-28 23:59:59 must give 21000301000000; a plain every-fourth-year rule
    // would give 29 February.
    QTest::newRow("century without leap day") << qint64(4107542399) << 1;
    QTest::newRow("half-hour zone") << qint64(1734140000) << 5 * 3600 + 1800;
}

void TestCrashDump::localTimestamp()
{
    QFETCH(qint64, utcSeconds);
    QFETCH(int, utcOffset);
    // Fourteen digits and the terminating null that fromLatin1 needs to find the end.
    char stamp[15];
    CrashDump::formatLocalTimestamp(utcSeconds, utcOffset, stamp);
    QCOMPARE(QString::fromLatin1(stamp),
             QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::OffsetFromUTC, utcOffset).toString(kTimestampFormat));
}

QTEST_GUILESS_MAIN(TestCrashDump)
#include "tst_crashdump.moc"
