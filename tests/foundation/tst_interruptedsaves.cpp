// What saves killed midway leave beside the client's files goes at its next start; anything else there stays.

#include "faultlog.h"
#include "fileoverride.h"
#include "filetree.h"
#include "interruptedsaves.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

// The files under folder and the links, by relative path; links are not followed, a link reads "-> <target>".
FileTree contentsOf(const QString& folder)
{
    return filetree::read(folder, [](const QFileInfo& info) -> std::optional<QByteArray> {
        if (info.isSymLink())
            return "-> " + info.symLinkTarget().toUtf8();
        return info.isDir() ? std::nullopt : std::optional(filetree::readFile(info.filePath()));
    });
}

// Every file the client saves, by the names it gives them in its working folder.
QStringList savedFiles()
{
    return {QStringLiteral("set.ini"),      QStringLiteral("set_cloud.ini"),  QStringLiteral("setting.ini"),
            QStringLiteral("resource/main/colorset.ini"), QStringLiteral("clipdata.dat"), QStringLiteral("gpsPosition.txt")};
}

} // namespace

class TestInterruptedSaves : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder;  // the client's working folder
    std::unique_ptr<QTemporaryDir> outside; // what links point to

    // Runs a helper's save in the working folder (killed: the first write past limit kills it) and tells how it
    // ended: "saved", "killed" or otherwise.
    QString save(const QString& program, const QStringList& arguments, qint64 limit, bool killed,
                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess saver;
        saver.setProcessEnvironment(environment);
        saver.setWorkingDirectory(folder->path());
        saver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        saver.start(program, arguments + QStringList{QString::number(limit)}
                                 + (killed ? QStringList{QStringLiteral("kill")} : QStringList()));
        if (!saver.waitForFinished(240000)) // a bound only a hang reaches
            return saver.errorString();
        if (saver.exitStatus() == QProcess::CrashExit)
            return QStringLiteral("killed");
        return saver.exitCode() == 0 ? QStringLiteral("saved") : QStringLiteral("ended with %1").arg(saver.exitCode());
    }

    // The environment of a helper whose file operations in the working folder the tests' preloaded library
    // counts, logs (to log, when given) and stops at `faults`.
    QProcessEnvironment withFaults(const QString& program, const QString& faults, const QString& log = QString()) const
    {
        return faultlog::withThis(
            faultlog::preloaded(QStringLiteral(FAULT_LIBRARY), folder->path(), QFileInfo(program).fileName(), faults, log));
    }

    // The client's whole-file saves, each run by the code that saves it in a helper program.
    static void savers()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // before the value
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("leftover");
        QTest::newRow("an option") << QStringLiteral(OPTIONSAVER_PATH) << QStringList{".", "s"} << "set.ini"
                                   << "set\\.ini\\.orvanta-save-[A-Za-z0-9]{6}";
        QTest::newRow("the clipboard history") << QStringLiteral(CLIPSAVER_PATH) << QStringList{"clipdata.dat"}
                                               << "clipdata.dat" << "clipdata\\.dat\\.orvanta-save-[A-Za-z0-9]{6}";
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        outside = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid() && outside->isValid());
        QVERIFY(filetree::write(outside->path(), {{QStringLiteral("kept/data"), "the user's"}}));
    }

    // Beside every file the client saves, one kind of entry (the row names its name after the file's): a copy a
    // person made, kept whatever its name and kind; or what a killed save of the client's left, removed.
    void removesOnlyWhatSavesLeave_data()
    {
        QTest::addColumn<QString>("suffix"); // after the saved file's name
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        const QString file = QStringLiteral("file");
        const QString empty = QStringLiteral("empty file");
        const QString folder = QStringLiteral("folder");
        const QString link = QStringLiteral("link");
        // Copies a person makes: the names of the copies the first start used to remove, and others.
        for (const char* copy : {".backup", ".bak001", ".lockme", ".myCopy", ".2024ab", ".before", ".orig01", ".bak",
                                 ".1", ".old", ".copy", " (2)", ".2024-05-01", ".orvanta", ".save"})
            QTest::newRow(copy) << QString::fromUtf8(copy) << file << false;
        QTest::newRow(".link01, a link") << ".link01" << link << false;
        QTest::newRow(".scratch-backup, a folder") << ".scratch-backup" << folder << false;
        QTest::newRow(".lock, a file with something in it") << ".lock" << file << false;
        // Names of the shape the client's saves gave their temporary files before: no longer the client's.
        QTest::newRow(".Ab12Cd, the old temporary shape") << ".Ab12Cd" << file << false;
        QTest::newRow(".scratch-Zx9Yw8, the old scratch shape") << ".scratch-Zx9Yw8" << folder << false;
        // What the client's saves leave, and that shape's edges.
        QTest::newRow(".orvanta-save-Ab12Cd") << ".orvanta-save-Ab12Cd" << file << true;
        QTest::newRow(".orvanta-save-Ab12Cd.lock") << ".orvanta-save-Ab12Cd.lock" << empty << true;
        QTest::newRow(".orvanta-save-Ab12Cd.Zy98Xw") << ".orvanta-save-Ab12Cd.Zy98Xw" << file << true;
        // Every save of them takes the lock: an empty one is what a killed save left.
        QTest::newRow(".lock, empty") << ".lock" << empty << true;
        QTest::newRow(".orvanta-save-12345, five") << ".orvanta-save-12345" << file << false;
        QTest::newRow(".orvanta-save-1234567, seven") << ".orvanta-save-1234567" << file << false;
        QTest::newRow(".orvanta-save-Ab_12C, not a letter") << ".orvanta-save-Ab_12C" << file << false;
        QTest::newRow(".orvanta-save-Ab12Cd.bak") << ".orvanta-save-Ab12Cd.bak" << file << false;
        QTest::newRow(".orvanta-save-Ab12Cd.Zy98X, five") << ".orvanta-save-Ab12Cd.Zy98X" << file << false;
        QTest::newRow(".orvanta-save-Ab12Cd, a folder") << ".orvanta-save-Ab12Cd" << folder << false;
        QTest::newRow(".orvanta-save-Ab12Cd, a link") << ".orvanta-save-Ab12Cd" << link << false;
    }

    void removesOnlyWhatSavesLeave()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        FileTree expected;
        for (const QString& saved : savedFiles())
            expected.insert(saved, "[General]\ns=1\n");
        QVERIFY(filetree::write(folder->path(), expected));
        for (const QString& saved : savedFiles()) {
            const QString path = folder->filePath(saved + suffix);
            if (kind == QLatin1String("file"))
                QVERIFY(filetree::writeFile(path, "a copy of the user's"));
            else if (kind == QLatin1String("empty file"))
                QVERIFY(filetree::writeFile(path, QByteArray()));
            else if (kind == QLatin1String("folder"))
                QVERIFY(filetree::write(path, {{QStringLiteral("notes.txt"), "the user's notes"},
                                               {QStringLiteral("set.ini"), "[General]\ns=0\n"}}));
            else
                QVERIFY(QFile::link(outside->filePath(QStringLiteral("kept")), path));
        }
        const FileTree before = contentsOf(folder->path());
        const FileTree outsideBefore = contentsOf(outside->path());

        removeInterruptedClientSaves(folder->path());

        expected = before;
        if (removed) {
            for (const QString& saved : savedFiles())
                expected.remove(saved + suffix);
        }
        QCOMPARE(contentsOf(folder->path()), expected);
        QCOMPARE(contentsOf(outside->path()), outsideBefore);
    }

    // A real save killed midway, by the code that saves the file, then the start: the file is as it was before
    // the save and nothing else is left.
    void removesWhatAKilledSaveLeft_data()
    {
        savers();
    }

    void removesWhatAKilledSaveLeft()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, saved);
        QFETCH(QString, leftover);
        // Longer than the lock file a settings change writes first, which must fit under the limit below.
        QCOMPARE(save(program, arguments + QStringList{QString(200, QLatin1Char('a'))}, 1 << 20, false),
                 QStringLiteral("saved"));
        const QByteArray before = filetree::readFile(folder->filePath(saved));
        QVERIFY(!before.isEmpty());
        // The copy of the old file fits; the new contents, longer, do not.
        QCOMPARE(save(program, arguments + QStringList{QString(400, QLatin1Char('b'))}, before.size(), true),
                 QStringLiteral("killed"));
        const QStringList left = QDir(folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QVERIFY2(!left.filter(QRegularExpression(QRegularExpression::anchoredPattern(leftover))).isEmpty(),
                 qPrintable(left.join(QLatin1Char(' '))));

        removeInterruptedClientSaves(folder->path());

        QCOMPARE(contentsOf(folder->path()), (FileTree{{saved, before}}));
    }

    // The same save killed at each of its file operations in turn (the tests' preloaded library counts them),
    // then the start: the file is whole, old or new, and nothing else is left beside it.
    void removesWhatASaveKilledAtEachStepLeft_data()
    {
        savers();
    }

    void removesWhatASaveKilledAtEachStepLeft()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, saved);
        const QString log = outside->filePath(QStringLiteral("operations.log"));
        QCOMPARE(save(program, arguments + QStringList{QStringLiteral("old")}, 1 << 20, false), QStringLiteral("saved"));
        const QByteArray before = filetree::readFile(folder->filePath(saved));
        QCOMPARE(save(program, arguments + QStringList{QStringLiteral("new")}, 1 << 20, false,
                      withFaults(program, QString(), log)),
                 QStringLiteral("saved"));
        const QByteArray after = filetree::readFile(folder->filePath(saved));
        int counted = 0;
        for (const faultlog::Operation& operation : faultlog::read(log))
            counted = qMax(counted, operation.index);
        QVERIFY2(counted >= 2, "the library counted no save"); // at least the new file made and put in place
        QStringList failures;
        for (int step = 1; step <= counted; ++step) {
            folder = std::make_unique<QTemporaryDir>();
            QCOMPARE(save(program, arguments + QStringList{QStringLiteral("old")}, 1 << 20, false), QStringLiteral("saved"));
            const QString ended = save(program, arguments + QStringList{QStringLiteral("new")}, 1 << 20, false,
                                       withFaults(program, QStringLiteral("%1:kill").arg(step)));
            removeInterruptedClientSaves(folder->path());
            const FileTree left = contentsOf(folder->path());
            if (ended != QLatin1String("killed") || (left != FileTree{{saved, before}} && left != FileTree{{saved, after}}))
                failures << QStringLiteral("killed at %1: %2, left %3").arg(step).arg(ended, QString::fromUtf8(QTest::toString(left)));
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    }

    // A save puts its new contents in place only once they reached the disk: a power cut right after the rename
    // never leaves a short or empty file. The tests' preloaded library logs each flush and rename of the save.
    void savesReachTheDiskFirst_data()
    {
        savers();
    }

    void savesReachTheDiskFirst()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, saved);
        const QString log = outside->filePath(QStringLiteral("operations.log"));
        QCOMPARE(save(program, arguments + QStringList{QStringLiteral("saved")}, 1 << 20, false,
                      withFaults(program, QString(), log)),
                 QStringLiteral("saved"));
        const QVector<faultlog::Operation> operations = faultlog::read(log);
        QCOMPARE(faultlog::renamedCopies(operations, saved), 1);
        QCOMPARE(faultlog::renamedUnflushed(operations, saved), QStringList());
    }

    // A file its owner made read-only stays as it is, whoever saves: the owner, or root, whom the system lets
    // write it all the same. The save says so in its log.
    void readOnlyFileStaysAsItIs_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // before the value
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("root"); // else the file's owner, with no more rights than any user
        for (bool root : {true, false}) {
            const QString who = root ? QStringLiteral(", saved by root") : QStringLiteral(", saved by its owner");
            QTest::newRow(qPrintable(QStringLiteral("an option") + who))
                << QStringLiteral(OPTIONSAVER_PATH) << QStringList{".", "s"} << QStringLiteral("set.ini") << root;
            QTest::newRow(qPrintable(QStringLiteral("the clipboard history") + who))
                << QStringLiteral(CLIPSAVER_PATH) << QStringList{"clipdata.dat"} << QStringLiteral("clipdata.dat") << root;
        }
    }

    void readOnlyFileStaysAsItIs()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, saved);
        QFETCH(bool, root);
        const bool isRoot = ::geteuid() == 0;
        if (root && !isRoot)
            QSKIP("root's save needs the tests to run as root");
        QCOMPARE(save(program, arguments + QStringList{QStringLiteral("first")}, 1 << 20, false), QStringLiteral("saved"));
        const QString file = folder->filePath(saved);
        const QByteArray before = filetree::readFile(file);
        QVERIFY(!before.isEmpty());
        const QStringList command = (root ? QStringList() : ownerOnlyRunner()) + QStringList{program};
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(save(command.first(), command.mid(1) + arguments + QStringList{QStringLiteral("second")}, 1 << 20, false),
                 QStringLiteral("saved"));
        QCOMPARE(filetree::readFile(file), before);
        QVERIFY(!QFileInfo(file).permission(QFile::WriteOwner)); // still read-only
    }
};

QTEST_GUILESS_MAIN(TestInterruptedSaves)
#include "tst_interruptedsaves.moc"
