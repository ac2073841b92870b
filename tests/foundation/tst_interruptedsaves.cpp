// What saves killed midway leave beside the client's files goes at its next start; anything else there stays.

#include "faultlog.h"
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

    // `program` run through setpriv as root without the capabilities that let root write what it may not:
    // its file checks are those of any user who owns the file. (Another user could not reach a folder of the
    // tests' in a chroot whose root is private.)
    static QStringList asOwnerOnly(const QString& program)
    {
        return {QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), program};
    }

    // The client's whole-file saves, each run by the code that saves it in a helper program.
    static void savers()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments"); // before the value
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("leftover");
        QTest::newRow("an option") << QStringLiteral(OPTIONSAVER_PATH) << QStringList{".", "s"} << "set.ini"
                                   << "set\\.ini\\.scratch-[A-Za-z0-9]{6}";
        QTest::newRow("the clipboard history") << QStringLiteral(CLIPSAVER_PATH) << QStringList{"clipdata.dat"}
                                               << "clipdata.dat" << "clipdata\\.dat\\.[A-Za-z0-9]{6}";
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        outside = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid() && outside->isValid());
        QVERIFY(filetree::write(outside->path(), {{QStringLiteral("kept/data"), "the user's"}}));
    }

    void removesOnlyWhatSavesLeave_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        const QString file = QStringLiteral("file");
        const QString folder = QStringLiteral("folder");
        const QString link = QStringLiteral("link");
        QTest::newRow("scratch folder of set.ini") << "set.ini.scratch-a1B2c3" << folder << true;
        QTest::newRow("scratch folder of set_cloud.ini") << "set_cloud.ini.scratch-QwErTy" << folder << true;
        QTest::newRow("scratch folder of the themes") << "resource/main/colorset.ini.scratch-Zx9Yw8" << folder << true;
        QTest::newRow("temporary file of set.ini") << "set.ini.Ab12Cd" << file << true;
        QTest::newRow("temporary file of setting.ini") << "setting.ini.0a0B0c" << file << true;
        QTest::newRow("temporary file of the clipboard history") << "clipdata.dat.x7Y8z9" << file << true;
        QTest::newRow("temporary file of the location history") << "gpsPosition.txt.GpS123" << file << true;
        QTest::newRow("link at a scratch name") << "set.ini.scratch-L1nk00" << link << true;
        QTest::newRow("link at a temporary name") << "clipdata.dat.L1nk00" << link << true;
        QTest::newRow("a copy of set.ini") << "set.ini.bak" << file << false;
        QTest::newRow("a longer name") << "set.ini.backup1" << file << false;
        QTest::newRow("a numbered copy of the history") << "clipdata.dat.1" << file << false;
        QTest::newRow("five after scratch-") << "set.ini.scratch-12345" << folder << false;
        QTest::newRow("seven after scratch-") << "set.ini.scratch-1234567" << folder << false;
        QTest::newRow("not a letter or digit") << "set.ini.Ab_12C" << file << false;
        QTest::newRow("a file the client does not save") << "other.txt.ABCDEF" << file << false;
        QTest::newRow("a folder at a temporary name") << "clipdata.dat.Fo1der" << folder << false;
        QTest::newRow("a file at a scratch name") << "set.ini.scratch-F1leAb" << file << false;
    }

    void removesOnlyWhatSavesLeave()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        const QString path = folder->filePath(name);
        const FileTree saved{{QStringLiteral("set.ini"), "[General]\ns=1\n"},
                             {QStringLiteral("resource/main/colorset.ini"), "[colorset]\ntheme=gray\n"}};
        QVERIFY(filetree::write(folder->path(), saved));
        if (kind == QLatin1String("file"))
            QVERIFY(filetree::writeFile(path, "cut sh"));
        else if (kind == QLatin1String("folder"))
            QVERIFY(filetree::writeFile(path + QStringLiteral("/written.ini"), "[General]\n"));
        else
            QVERIFY(QFile::link(outside->filePath(QStringLiteral("kept")), path));
        const FileTree before = contentsOf(folder->path());
        const FileTree outsideBefore = contentsOf(outside->path());

        removeInterruptedClientSaves(folder->path());

        QCOMPARE(contentsOf(folder->path()), removed ? saved : before);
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
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(FAULT_LIBRARY));
        environment.insert(QStringLiteral("ORVANTA_FAULT_DIR"), folder->path());
        environment.insert(QStringLiteral("ORVANTA_FAULT_PROGRAM"), QFileInfo(program).fileName());
        environment.insert(QStringLiteral("ORVANTA_FAULT_LOG"), log);
        // A sanitized helper wants its runtime first; the preloaded library comes before it.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        QCOMPARE(save(program, arguments + QStringList{QStringLiteral("saved")}, 1 << 20, false, environment),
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
        const QStringList command = !root && isRoot ? asOwnerOnly(program) : QStringList{program};
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        const QString runner = command.size() > 1 ? QStandardPaths::findExecutable(QStringLiteral("setpriv")) : program;
        QCOMPARE(save(runner, command.mid(1) + arguments + QStringList{QStringLiteral("second")}, 1 << 20, false),
                 QStringLiteral("saved"));
        QCOMPARE(filetree::readFile(file), before);
        QVERIFY(!QFileInfo(file).permission(QFile::WriteOwner)); // still read-only
    }
};

QTEST_GUILESS_MAIN(TestInterruptedSaves)
#include "tst_interruptedsaves.moc"
