#pragma once
// One throw-away installation with the real updater and archiver in it, release archives made with
// Debian's 7zz, and the updater run as a process of its own against the local test service.

#include "filetree.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// What a test waits for an updater, an archiver or a client at most: a bound only a hang reaches, since a small
// or busy machine may take long over any step.
constexpr int hangMs = 240000;

// True while the process runs: neither gone nor ended and waiting to be reaped. Asked of the system, since
// QProcess learns of an end only from its event loop.
inline bool isRunning(qint64 pid)
{
    const QByteArray status = filetree::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    return !status.isEmpty() && status.mid(status.lastIndexOf(')') + 2, 1) != "Z";
}

// The number of the disk that holds path; 0 when there is nothing there.
inline unsigned long long deviceOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : 0;
}

// A folder on another disk than the system's temporary folder, to move an installation to; empty when the
// machine has none.
inline QString otherDisk()
{
    const QString memory = QStringLiteral("/dev/shm");
    return deviceOf(memory) != 0 && deviceOf(memory) != deviceOf(QDir::tempPath()) ? memory : QString();
}

inline void writeTree(const QString& root, const FileTree& files)
{
    QVERIFY(filetree::write(root, files));
}

// Links by target, other files by contents; folders are left out.
inline std::optional<QByteArray> contentsOrTarget(const QFileInfo& info)
{
    if (info.isDir() && !info.isSymLink())
        return std::nullopt;
    QFile file(info.filePath());
    return info.isSymLink() ? info.symLinkTarget().toUtf8()
           : file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The regular files under root (links are listed with their target as contents), minus the names given.
inline FileTree readTree(const QString& root, const QStringList& skipped = {})
{
    return filetree::read(root, contentsOrTarget, skipped);
}

// Runs `7zz a <archive> <items...>` in `workDir`; returns the archive's bytes (empty on failure).
inline QByteArray make7z(const QString& workDir, const QStringList& options, const QStringList& items)
{
    const QString archive = workDir + QStringLiteral("/../archive.7z");
    const QByteArray bytes = filetree::pack7zz(workDir, archive, options, items) ? filetree::readFile(archive)
                                                                                  : QByteArray();
    QFile::remove(archive);
    return bytes;
}

// A release holding exactly `files`; those named in `programs` can be run.
inline QByteArray makeRelease(const FileTree& files, const QStringList& programs = {})
{
    QTemporaryDir stage;
    const QString root = stage.path() + QStringLiteral("/release");
    writeTree(root, files);
    for (const QString& program : programs) {
        if (!QFile::setPermissions(root + QLatin1Char('/') + program, QFile::permissions(root + QLatin1Char('/') + program)
                                                                          | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther))
            return QByteArray();
    }
    return make7z(root, {}, QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

// Runs `program arguments...` in workDir in the C locale, so file names pass as the bytes they are; false when
// the tool is missing or fails.
inline bool runTool(const QString& workDir, const QString& program, const QStringList& arguments)
{
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty())
        return false;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(workDir);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(tool, arguments);
    return process.waitForFinished(hangMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The rows of a table over where a stopped installation went: column "moved", to another disk (otherDisk), or
// else copied beside it.
inline void relocationRows()
{
    QTest::addColumn<bool>("moved");
    QTest::newRow("copied") << false;
    QTest::newRow("moved to another disk") << true;
}

// The folder `from` moved (to another disk: a copy, then gone) or copied, as `cp -a` copies, to the place of the
// folder `to`, whatever `to` held.
inline bool relocate(const QString& from, const QString& to, bool moved)
{
    return QDir(to).removeRecursively()
           && (moved ? runTool(from, QStringLiteral("mv"), {from, to})
                     : runTool(from, QStringLiteral("cp"), {QStringLiteral("-a"), from, to}));
}

class UpdaterRun {
public:
    // The shipped programs, or the test builds that take ORVANTA_FREE_SPACE_BYTES and ORVANTA_UPDATE_PAUSE.
    enum class Build { Shipped, WithTestSwitches };

    // under: the folder the installation is made in (on another disk, say); the system's temporary folder when
    // empty.
    explicit UpdaterRun(Build build = Build::Shipped, const QString& under = QString())
        : dir((under.isEmpty() ? QDir::tempPath() : under) + QLatin1Char('/') + QCoreApplication::applicationName()
              + QStringLiteral("-XXXXXX"))
    {
        const bool test = build == Build::WithTestSwitches;
        copyProgram(QString::fromUtf8(test ? TEST_UPDATER_PATH : UPDATER_PATH), QStringLiteral("update"));
        copyProgram(QString::fromUtf8(test ? TEST_ARCHIVER_PATH : ARCHIVER_PATH), QStringLiteral("7z"));
    }

    QString appDir() const { return dir.path(); }
    QString path(const QString& relative) const { return dir.path() + QLatin1Char('/') + relative; }

    void copyProgram(const QString& from, const QString& name)
    {
        QVERIFY(QFile::copy(from, path(name)));
        QVERIFY(QFile::setPermissions(path(name), QFile::permissions(from)));
    }

    // The installation without the updater's own programs and its working files.
    FileTree installation() const
    {
        return readTree(dir.path(), {QStringLiteral("update"), QStringLiteral("7z"), QStringLiteral("1.rar"),
                                     QStringLiteral("tmp")});
    }

    void start(const QStringList& arguments, const QString& caFile)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANTA_CA_FILE"), caFile);
        environment.insert(QStringLiteral("ORVANTA_UPDATE_STALL_SECONDS"), QString::number(stallSeconds));
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList command = runner + QStringList{path(QStringLiteral("update"))} + arguments;
        process.start(command.first(), command.mid(1));
        QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    }

    // Waits until the updater printed `text`; false after timeoutMs or when it ended without it.
    bool waitForOutput(const QString& text, int timeoutMs = hangMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!output().contains(text)) {
            if (clock.hasExpired(timeoutMs) || process.state() == QProcess::NotRunning)
                return output().contains(text);
            process.waitForReadyRead(100);
        }
        return true;
    }

    QString output()
    {
        log += QString::fromUtf8(process.readAll());
        return log;
    }

    // True when the updater ended by itself with this exit status (0: the whole release installed).
    bool ends(int exitCode, int timeoutMs = hangMs)
    {
        const bool ended = process.waitForFinished(timeoutMs);
        output();
        return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == exitCode;
    }

    bool finish(int timeoutMs = hangMs) { return ends(0, timeoutMs); }

    // A test build held by ORVANTA_UPDATE_PAUSE goes on.
    void resume() { QVERIFY(process.write("\n") == 1); }

    ~UpdaterRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QTemporaryDir dir;
    QProcess process;
    // What the updater is started through, with its arguments before the updater's (a setpriv command, say).
    QStringList runner;
    QString log;
    int stallSeconds = 2;
    // The service's https origin; each test sets it once its service listens.
    static inline QString serviceOrigin;
    // The archive hosts as the client hands them over: the service's host and port.
    QMap<QString, QString> extraEnvironment{{QStringLiteral("ORVANTA_UPDATE_BOX_MS"), QStringLiteral("300")},
                                            {QStringLiteral("ORVANTA_UPDATE_HOSTS"), QUrl(serviceOrigin).authority()}};
};
