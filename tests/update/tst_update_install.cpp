// Releases installed whole or not at all: archives made by zip, tar and 7zz with names, sizes and paths
// that are hard to install, a release in the installation's way, and an update killed half-way.

#include "releaseroutes.h"
#include "testservice.h"
#include "rawfiles.h"
#include "updaterrun.h"

#include <QTextCodec>

#include <filesystem>
#include <fstream>

namespace {

const QString clientName = QStringLiteral("Orvanta云手机");
const QString temporaryPrefix = QStringLiteral(".orvanta-update-");
const QString unpackFailed = QStringLiteral("Update failed: 解压文件失败！");
const QString refused = QStringLiteral("Update failed: 更新未安装，原有文件均未改动：");
const QString installedText = QStringLiteral("Update installed");

const FileTree installed{
    {clientName, "old client"},
    {QStringLiteral("data/config.txt"), "old config"},
    {QStringLiteral("keep.txt"), "not in the release"},
};

const FileTree goodFiles{
    {QStringLiteral("Vexa云手机"), "new client"},
    {QStringLiteral("data/config.txt"), "new config"},
};

// The installation after `files` (and `more`) were installed over it, the release's main program under the
// client's name.
FileTree installedWith(const FileTree& files, const FileTree& more = {})
{
    FileTree tree = installed;
    tree.insert(more);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        tree[it.key() == QStringLiteral("Vexa云手机") ? clientName : it.key()] = it.value();
    return tree;
}

// A file named by raw bytes, which need not be text in any character set.
void writeRaw(const QString& root, const QByteArray& relative, const QByteArray& data)
{
    const std::filesystem::path path =
        std::filesystem::path(QFile::encodeName(root).toStdString()) / relative.toStdString();
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(data.constData(), data.size());
}

// A release staged in its own folder and packed there by zip, tar or 7zz; its names are written in `names`,
// as a zip tool on a Chinese-language Windows writes them in GBK.
class Stage {
public:
    explicit Stage(const char* names = "UTF-8")
    {
        QTextCodec* codec = QTextCodec::codecForName(names);
        for (auto it = goodFiles.cbegin(); it != goodFiles.cend(); ++it)
            writeRaw(root(), codec->fromUnicode(it.key()), it.value());
    }
    // Deep trees included, which QTemporaryDir cannot remove.
    ~Stage() { orv::files::removeTree(QFile::encodeName(dir.path()).toStdString()); }
    QString root() const { return dir.path() + QStringLiteral("/release"); }

    // zip and tar (which keeps holes) take the names as bytes; 7zz as UTF-8.
    QByteArray pack(const QString& tool)
    {
        if (tool == QLatin1String("7z"))
            return make7z(root(), {}, QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        const QString archive = dir.path() + QStringLiteral("/release.") + tool;
        const QStringList options = tool == QLatin1String("zip")
                                        ? QStringList{QStringLiteral("-r"), QStringLiteral("-q"), archive}
                                        : QStringList{QStringLiteral("-S"), QStringLiteral("-cf"), archive};
        return runTool(root(), tool, options + QStringList{QStringLiteral(".")}) ? filetree::readFile(archive)
                                                                                : QByteArray();
    }

    // A file of this size whose data (if any) is followed by a hole.
    bool writeSparse(const QString& name, const QByteArray& data, const QString& size)
    {
        return filetree::writeFile(root() + QLatin1Char('/') + name, data)
            && runTool(root(), QStringLiteral("truncate"), {QStringLiteral("-s"), size, name});
    }

    QTemporaryDir dir;
};

const QString deepFolder(200, QLatin1Char('d'));

// 22 nested folders of 200 characters: longer than any path the system takes in one call, so they are made
// one at a time, each from inside the one before.
bool writeDeep(const QString& root)
{
    return runTool(root, QStringLiteral("perl"),
                   {QStringLiteral("-e"), QStringLiteral("for (1..22) { mkdir '%1' or die; chdir '%1' or die } "
                                                         "open(my $f, '>', 'deep.txt') or die; print $f 'deep';")
                                              .arg(deepFolder)});
}

QByteArray sparse(const QByteArray& head, int size)
{
    return head + QByteArray(size - head.size(), '\0');
}

} // namespace

class TestUpdateInstall : public QObject {
    Q_OBJECT
    TestService service;
    QByteArray goodRelease;

    QStringList arguments() const
    {
        return {service.tlsBaseUrl() + ReleaseRoutes::complete, QStringLiteral("30254"), QStringLiteral("30300"),
                QStringLiteral("0"), clientName};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        goodRelease = makeRelease(goodFiles);
        if (goodRelease.isEmpty())
            QSKIP("Debian's 7zz is needed to make release archives");
        for (const char* tool : {"zip", "tar", "truncate", "perl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("zip and tar are needed to make release archives");
        }
    }

    void releases_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<qint64>("freeSpace"); // the figure the archiver is given; 0: the real one
        QTest::addColumn<QString>("outcome");  // what the updater logs at its end, or its start
        QTest::addColumn<FileTree>("result");

        {
            Stage stage("GBK"); // no UTF-8 flag either
            writeRaw(stage.root(), "\xd6\xd0\xce\xc4.txt", "named in GBK");
            writeRaw(stage.root(), "\xc4\xbf\xc2\xbc/a.txt", "in a folder named in GBK");
            QTest::newRow("GBK names in a zip")
                << stage.pack(QStringLiteral("zip")) << qint64(0) << installedText
                << installedWith(goodFiles, FileTree{{QStringLiteral("中文.txt"), "named in GBK"},
                                                      {QStringLiteral("目录/a.txt"), "in a folder named in GBK"}});
        }
        {
            Stage stage("GBK");
            writeRaw(stage.root(), "\xff\xfe.txt", "no character set has this name");
            QTest::newRow("a name that is no text")
                << stage.pack(QStringLiteral("zip")) << qint64(0) << unpackFailed << installed;
        }
        {
            Stage stage; // tar keeps names as the bytes they are
            writeRaw(stage.root(), "\xff\xfe.txt", "no character set has this name");
            QTest::newRow("a name that is no text, in a tar")
                << stage.pack(QStringLiteral("tar")) << qint64(0) << unpackFailed << installed;
        }
        {
            Stage stage;
            QVERIFY(writeDeep(stage.root()));
            QTest::newRow("a path over the system limit")
                << stage.pack(QStringLiteral("tar")) << qint64(0)
                << refused + QStringLiteral("“%1/%1/").arg(deepFolder)
                << installed;
        }
        {
            Stage stage;
            QVERIFY(stage.writeSparse(QStringLiteral("hole.bin"), "", QStringLiteral("1M")));
            QVERIFY(stage.writeSparse(QStringLiteral("tail.bin"), "data", QStringLiteral("70000")));
            QTest::newRow("sparse files in a tar")
                << stage.pack(QStringLiteral("tar")) << qint64(0) << installedText
                << installedWith(goodFiles, FileTree{{QStringLiteral("hole.bin"), sparse("", 1 << 20)},
                                                      {QStringLiteral("tail.bin"), sparse("data", 70000)}});
        }
        {
            Stage stage;
            QDir(stage.root() + QStringLiteral("/data")).removeRecursively();
            writeTree(stage.root(), {{QStringLiteral("data"), "a file where the installation has a folder"},
                                     {QStringLiteral("readme.txt"), "new readme"}});
            QTest::newRow("a file against a folder")
                << stage.pack(QStringLiteral("7z")) << qint64(0)
                << refused + QStringLiteral("“data”在安装目录中是文件夹，新版本中是文件")
                << installed;
        }
        {
            Stage stage;
            writeTree(stage.root(), {{QStringLiteral("zeros.bin"), QByteArray(2 << 20, '\0')}});
            QTest::newRow("more than the free space")
                << stage.pack(QStringLiteral("7z")) << (qint64(256 + 1) << 20) << unpackFailed << installed;
        }
    }

    void releases()
    {
        QFETCH(QByteArray, archive);
        QFETCH(qint64, freeSpace);
        QFETCH(QString, outcome);
        QFETCH(FileTree, result);
        QVERIFY(!archive.isEmpty());
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        // What an earlier failed run may have left: a name that is no text.
        writeRaw(run.path(QStringLiteral("tmp")), "\xff\xfe-left.bin", "left");

        service.publishRelease(archive);
        if (freeSpace > 0)
            run.extraEnvironment.insert(QStringLiteral("ORVANTA_FREE_SPACE_BYTES"), QString::number(freeSpace));
        run.start(arguments(), service.caFile());
        const bool installs = outcome == installedText;
        QVERIFY2(run.ends(installs ? 0 : 1), qPrintable(run.log));
        QVERIFY2(run.log.contains(outcome), qPrintable(run.log));
        QCOMPARE(run.installation(), result);
        if (installs) {
            QVERIFY(!QFileInfo::exists(run.path(QStringLiteral("tmp"))));
            return;
        }
        if (outcome == unpackFailed) // the archiver refused before it wrote anything
            QCOMPARE(readTree(run.path(QStringLiteral("tmp"))), FileTree());

        // The next run finds nothing of this one in its way.
        service.publishRelease(goodRelease);
        rerun(run);
    }

    void interruptedUpdate_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("killed while writing") << QStringLiteral("write");
        QTest::newRow("killed while renaming") << QStringLiteral("rename");
    }

    // Killed half-way through a phase, each place holds its old or its new file, and the next run completes.
    void interruptedUpdate()
    {
        QFETCH(QString, phase);
        FileTree newFiles;
        FileTree oldFiles;
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("%1/file%2.txt").arg(i % 2 ? "a" : "b/c").arg(i);
            newFiles.insert(name, "new " + name.toUtf8());
            oldFiles.insert(name, "old " + name.toUtf8());
        }
        service.publishRelease(makeRelease(newFiles));
        UpdaterRun run;
        writeTree(run.appDir(), oldFiles);
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_PAUSE"), phase);
        run.start(arguments(), service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Paused in the %1 phase").arg(phase)), qPrintable(run.log));
        run.process.kill();
        QVERIFY(run.process.waitForFinished());

        int replaced = 0;
        const FileTree left = run.installation();
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            if (QFileInfo(it.key()).fileName().startsWith(temporaryPrefix))
                continue;
            QVERIFY2(it.value() == oldFiles.value(it.key()) || it.value() == newFiles.value(it.key()),
                     qPrintable(it.key()));
            replaced += it.value() == newFiles.value(it.key()) ? 1 : 0;
        }
        QCOMPARE(left.size() - left.keys().filter(temporaryPrefix).size(), oldFiles.size());
        // Half-way: nothing replaced while writing, some but not all while renaming.
        if (phase == QLatin1String("write"))
            QCOMPARE(replaced, 0);
        else
            QVERIFY(replaced > 0 && replaced < newFiles.size());

        run.extraEnvironment.remove(QStringLiteral("ORVANTA_UPDATE_PAUSE"));
        run.log.clear();
        run.start(arguments(), service.caFile());
        QVERIFY2(run.finish(), qPrintable(run.log));
        QCOMPARE(run.installation(), newFiles); // no temporary file left either
    }

private:
    // Runs the updater again in the same installation on the good release: it completes.
    void rerun(UpdaterRun& run)
    {
        run.extraEnvironment.remove(QStringLiteral("ORVANTA_FREE_SPACE_BYTES"));
        run.log.clear();
        run.start(arguments(), service.caFile());
        QVERIFY2(run.finish(), qPrintable(run.log));
        QCOMPARE(run.installation(), installedWith(goodFiles));
        QVERIFY(!QFileInfo::exists(run.path(QStringLiteral("tmp"))));
    }
};

QTEST_GUILESS_MAIN(TestUpdateInstall)
#include "tst_update_install.moc"
