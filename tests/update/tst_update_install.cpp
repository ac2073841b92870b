// Releases installed whole or not at all: archives made by zip, tar and 7zz with names, sizes and paths
// that are hard to install, names of the updater's own files, a release in the installation's way, free space
// at its edges, an update killed half-way and a rename phase that fails half-way. The test builds of the updater
// and the archiver take the free space and the pause from the environment.

#include "faultlog.h"
#include "installjournal.h"
#include "releaseroutes.h"
#include "testservice.h"
#include "rawfiles.h"
#include "updaterrun.h"

#include <QTextCodec>

#include <filesystem>
#include <fstream>

namespace {

const QString clientName = QStringLiteral("Orvanta云手机");
// What the updater's working files beside the targets and its journal start with.
const QString workingPrefix = QStringLiteral(".orvanta-");
const QString unpackFailed = QStringLiteral("Update failed: 解压文件失败！");
const QString downloadFailed = QStringLiteral("Update failed: 下载文件失败！");
const QString refused = QStringLiteral("Update failed: 更新未安装，原有文件均未改动：");
const QString installedText = QStringLiteral("Update installed");
// Kept free beyond everything an update writes, by the updater and the archiver alike.
constexpr qint64 spaceMargin = qint64(256) << 20;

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

qint64 bytesOf(const FileTree& files)
{
    qint64 bytes = 0;
    for (const QByteArray& contents : files)
        bytes += contents.size();
    return bytes;
}

// Files f1.txt, f2.txt, ... holding `state` and their names.
FileTree numberedFiles(int count, const QByteArray& state)
{
    FileTree files;
    for (int i = 1; i <= count; ++i) {
        const QString name = QStringLiteral("f%1.txt").arg(i);
        files.insert(name, state + ' ' + name.toUtf8());
    }
    return files;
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
        UpdaterRun::serviceOrigin = service.tlsBaseUrl();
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
        QTest::addColumn<qint64>("freeSpace"); // the figure the updater and archiver are given; 0: the real one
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
            // The archiver finds it before it writes a byte; the box gives the whole need (the archive, the tree
            // and the install's copies of its files, the margin) against the free space before the download.
            Stage stage;
            writeTree(stage.root(), {{QStringLiteral("zeros.bin"), QByteArray(2 << 20, '\0')}});
            const QByteArray archive = stage.pack(QStringLiteral("7z"));
            const qint64 need = archive.size() + 2 * ((2 << 20) + bytesOf(goodFiles)) + spaceMargin;
            QTest::newRow("more than the free space")
                << archive << (qint64(256 + 1) << 20)
                << refused + QStringLiteral("磁盘空间不足（需要 %1 MB，可用 257 MB）。").arg((need + (1 << 20) - 1) >> 20)
                << installed;
        }
        {
            // The whole need: the archive, the unpacked tree and the install's copies of its files, and the margin.
            Stage stage;
            const QByteArray archive = stage.pack(QStringLiteral("7z"));
            const qint64 need = archive.size() + 2 * bytesOf(goodFiles) + spaceMargin;
            // Said as what it is, not as a failed download.
            QTest::newRow("announced length over the free space")
                << archive << spaceMargin + archive.size() - 1 << refused + QStringLiteral("磁盘空间不足") << installed;
            // The box gives the whole need and the free space before the download, in whole MB.
            QVERIFY(need - spaceMargin < (1 << 20));
            QTest::newRow("the install's copies short by one byte")
                << archive << need - 1 << refused + QStringLiteral("磁盘空间不足（需要 257 MB，可用 256 MB）。") << installed;
            QTest::newRow("exactly the space the install needs")
                << archive << need << installedText << installedWith(goodFiles);
            // As in a chroot or container that hides the folder's mount: nothing is refused for want of a figure.
            QTest::newRow("free space the system cannot tell")
                << archive << qint64(-1) << installedText << installedWith(goodFiles);
        }
        // Names of the updater's own files: refused, never installed with such a file missing.
        const QList<QPair<QString, QString>> reserved{
            {QStringLiteral("tmp/x"), QStringLiteral("tmp")},
            {QStringLiteral("1.rar"), QStringLiteral("1.rar")},
            {QStringLiteral(".orvanta-update-0"), QStringLiteral(".orvanta-update-0")},
            {QStringLiteral("data/.orvanta-install-journal"), QStringLiteral("data/.orvanta-install-journal")},
        };
        for (const auto& [file, named] : reserved) {
            Stage stage;
            writeTree(stage.root(), {{file, "a file of the release"}});
            QTest::newRow(qPrintable(QStringLiteral("a release holding %1").arg(file)))
                << stage.pack(QStringLiteral("7z")) << qint64(0)
                << refused + QStringLiteral("“%1”与更新程序的工作文件同名").arg(named) << installed;
        }
        {
            Stage stage;
            const FileTree below{{QStringLiteral("data/tmp/x"), "below the top"}, {QStringLiteral("data/1.rar"), "below too"}};
            writeTree(stage.root(), below);
            QTest::newRow("tmp and 1.rar below the top")
                << stage.pack(QStringLiteral("7z")) << qint64(0) << installedText << installedWith(goodFiles, below);
        }
    }

    void releases()
    {
        QFETCH(QByteArray, archive);
        QFETCH(qint64, freeSpace);
        QFETCH(QString, outcome);
        QFETCH(FileTree, result);
        QVERIFY(!archive.isEmpty());
        UpdaterRun run(UpdaterRun::Build::WithTestSwitches);
        writeTree(run.appDir(), installed);
        // What an earlier failed run may have left: a name that is no text.
        writeRaw(run.path(QStringLiteral("tmp")), "\xff\xfe-left.bin", "left");

        service.publishRelease(archive);
        if (freeSpace != 0)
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

    // The free space is checked before a byte of the release is requested, against what of the whole need is known
    // then: the archive's announced length and the margin. Short of that, by the margin alone or by one byte, the
    // box says how much is needed at least and the archive is never requested; with exactly that, the download
    // goes ahead, and the whole need (the unpacked tree and the install's copies too) is checked once unpacked,
    // its box giving that whole figure against the free space before the download.
    // No byte count in the log is negative.
    void spaceIsCheckedBeforeTheDownload_data()
    {
        QTest::addColumn<qint64>("freeSpace");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<QString>("box");
        QVERIFY(goodRelease.size() + 2 * bytesOf(goodFiles) < (1 << 20)); // all of it within the 257th MB
        QTest::newRow("120 MB, less than the margin alone")
            << (qint64(120) << 20) << false << QStringLiteral("磁盘空间不足（至少需要 257 MB，可用 120 MB）");
        QTest::newRow("the archive and the margin but one byte")
            << spaceMargin + goodRelease.size() - 1 << false
            << QStringLiteral("磁盘空间不足（至少需要 257 MB，可用 256 MB）");
        // The unpacked tree and the install's copies take from the margin.
        QTest::newRow("exactly the archive and the margin")
            << spaceMargin + goodRelease.size() << true << QStringLiteral("磁盘空间不足（需要 257 MB，可用 256 MB）");
    }

    void spaceIsCheckedBeforeTheDownload()
    {
        QFETCH(qint64, freeSpace);
        QFETCH(bool, requested);
        QFETCH(QString, box);
        UpdaterRun run(UpdaterRun::Build::WithTestSwitches);
        writeTree(run.appDir(), installed);
        service.publishRelease(goodRelease);
        service.clearRequests();
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_FREE_SPACE_BYTES"), QString::number(freeSpace));
        run.start(arguments(), service.caFile());
        QVERIFY2(run.ends(1), qPrintable(run.log));
        QVERIFY2(run.log.contains(refused + box + QStringLiteral("。")), qPrintable(run.log));
        QStringList methods;
        for (const ServiceRequest& request : service.requests(ReleaseRoutes::complete))
            methods << QString::fromLatin1(request.method);
        const QStringList expected = requested ? QStringList{"HEAD", "GET"} : QStringList{"HEAD"};
        QCOMPARE(methods, expected);
        const QStringList negative = run.log.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("-\\d+ bytes|bytes.*-\\d")));
        QVERIFY2(negative.isEmpty(), qPrintable(negative.join(QLatin1Char('\n'))));
        QCOMPARE(run.installation(), installed);
    }

    // What does not fit, met anywhere after the check before the download: the box says how much the update needs
    // (at least, while only part of it is known) and that nothing was changed. The archive's reply announces more
    // than was announced before; the archiver finds that the tree does not fit, or meets a full disk.
    void whatDoesNotFitIsTold_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("release"); // published for a full disk
        QTest::addColumn<qint64>("freeSpace");   // the figure the updater and the archiver are given
        QTest::addColumn<QString>("box");
        // Its first bytes already past the room the free space leaves: the reply's length counts all the same.
        QTest::newRow("the reply announces more than the length announced before")
            << "grown" << QByteArray() << spaceMargin + 1024 << QStringLiteral("磁盘空间不足（至少需要 261 MB，可用 256 MB）");
        const auto full = [](const char* name, const FileTree& files) {
            const QByteArray release = makeRelease(files);
            const qint64 need = release.size() + 2 * bytesOf(files) + spaceMargin;
            QTest::newRow(name) << "full" << release << (qint64(1) << 40)
                                << QStringLiteral("磁盘空间不足（需要 %1 MB，可用 1048576 MB）").arg((need + (1 << 20) - 1) >> 20);
        };
        full("a full disk while unpacking", goodFiles);
        // Twice the tree is 12 MiB past the archive and the margin: a figure of what was unpacked when the disk
        // filled would ask for too little.
        FileTree large = goodFiles;
        large.insert(QStringLiteral("data/pictures.bin"), QByteArray(6 << 20, 'p'));
        full("a full disk while unpacking a tree of a few MiB", large);
    }

    void whatDoesNotFitIsTold()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, release);
        QFETCH(qint64, freeSpace);
        QFETCH(QString, box);
        UpdaterRun run(UpdaterRun::Build::WithTestSwitches);
        writeTree(run.appDir(), installed);
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_FREE_SPACE_BYTES"), QString::number(freeSpace));
        QStringList arguments = this->arguments();
        if (route == QLatin1String("grown")) {
            // 512 bytes announced before the download; the download's own reply announces 4 MB and a byte.
            const QString path = QStringLiteral("/release/grown.rar");
            ServiceReply before;
            before.body = QByteArray(512, 'x');
            ServiceReply reply;
            reply.body = QByteArray((4 << 20) + 1, 'x');
            service.setRoute("HEAD", path, [before](const ServiceRequest&) { return before; });
            service.setRoute("GET", path, [reply](const ServiceRequest&) { return reply; });
            arguments[0] = service.tlsBaseUrl() + path;
        } else {
            QVERIFY(!release.isEmpty());
            service.publishRelease(release);
            run.extraEnvironment.insert(faultlog::preloaded(QStringLiteral(FAULT_LIBRARY), run.appDir(), QStringLiteral("7z")));
            run.extraEnvironment.insert(QStringLiteral("ORVANTA_FAULT_FULL"), QStringLiteral(".7z-part-"));
        }
        run.start(arguments, service.caFile());
        QVERIFY2(run.ends(1), qPrintable(run.log));
        QVERIFY2(run.log.contains(refused + box + QStringLiteral("。")), qPrintable(run.log));
        QCOMPARE(run.installation(), installed);
        QVERIFY(!QFileInfo::exists(run.path(QStringLiteral("tmp"))));
    }

    void interruptedUpdate_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("next"); // what runs next in the installation
        QTest::newRow("killed while writing, the updater runs again") << QStringLiteral("write") << QStringLiteral("updater");
        // Its download fails: what it finished before is all there is.
        QTest::newRow("killed while renaming, the next updater cannot download")
            << QStringLiteral("rename") << QStringLiteral("updater, failing");
        QTest::newRow("killed while renaming, the client starts next") << QStringLiteral("rename") << QStringLiteral("client");
    }

    // Killed half-way through a phase, each place holds its old or its new file. The next run of the updater
    // installs the release whole; after a kill in the rename phase, the next updater or client start finishes
    // that phase before anything else.
    void interruptedUpdate()
    {
        QFETCH(QString, phase);
        QFETCH(QString, next);
        FileTree newFiles;
        FileTree oldFiles;
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("%1/file%2.txt").arg(i % 2 ? "a" : "b/c").arg(i);
            newFiles.insert(name, "new " + name.toUtf8());
            oldFiles.insert(name, "old " + name.toUtf8());
        }
        newFiles.insert(QStringLiteral("d/added.txt"), "not in the installation before");
        service.publishRelease(makeRelease(newFiles));
        UpdaterRun run(UpdaterRun::Build::WithTestSwitches);
        writeTree(run.appDir(), oldFiles);
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_PAUSE"), phase);
        run.start(arguments(), service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Paused in the %1 phase").arg(phase)), qPrintable(run.log));
        run.process.kill();
        QVERIFY(run.process.waitForFinished());

        int replaced = 0;
        FileTree left = run.installation();
        for (const QString& name : left.keys()) {
            if (QFileInfo(name).fileName().startsWith(workingPrefix))
                left.remove(name);
        }
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            QVERIFY2(it.value() == oldFiles.value(it.key()) || it.value() == newFiles.value(it.key()),
                     qPrintable(it.key()));
            replaced += it.value() == newFiles.value(it.key()) ? 1 : 0;
        }
        // Half-way: nothing replaced while writing, some but not all while renaming.
        if (phase == QLatin1String("write")) {
            QCOMPARE(replaced, 0);
            QCOMPARE(left, oldFiles);
        } else {
            QVERIFY(replaced > 0 && replaced < newFiles.size());
        }

        if (next == QLatin1String("client")) {
            finishInterruptedInstall(run.appDir());
        } else {
            const bool fails = next != QLatin1String("updater");
            run.extraEnvironment.remove(QStringLiteral("ORVANTA_UPDATE_PAUSE"));
            run.log.clear();
            QStringList again = arguments();
            if (fails)
                again[0] = service.tlsBaseUrl() + ReleaseRoutes::missing;
            run.start(again, service.caFile());
            QVERIFY2(run.ends(fails ? 1 : 0), qPrintable(run.log));
        }
        QCOMPARE(run.installation(), newFiles); // no working file left either
    }

    // A target that can no longer be replaced half-way through the rename phase: every file goes back, and once
    // the way is clear the next run installs the release whole.
    void renameFailingPartWayPutsEveryFileBack()
    {
        const FileTree oldFiles = numberedFiles(8, "old");
        FileTree newFiles = numberedFiles(8, "new");
        newFiles.insert(QStringLiteral("new/added.txt"), "in a folder the installation lacks");
        service.publishRelease(makeRelease(newFiles));
        UpdaterRun run(UpdaterRun::Build::WithTestSwitches);
        writeTree(run.appDir(), oldFiles);
        run.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_PAUSE"), QStringLiteral("rename"));
        run.start(arguments(), service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Paused in the rename phase")), qPrintable(run.log));
        // Files go in name order: f1.txt to f5.txt are in place, f8.txt is still to come.
        QCOMPARE(filetree::readFile(run.path(QStringLiteral("f1.txt"))), newFiles.value(QStringLiteral("f1.txt")));
        QCOMPARE(filetree::readFile(run.path(QStringLiteral("f8.txt"))), oldFiles.value(QStringLiteral("f8.txt")));
        const FileTree blocker{{QStringLiteral("f8.txt/inside.txt"), "a folder in the way"}};
        QVERIFY(QFile::remove(run.path(QStringLiteral("f8.txt"))));
        writeTree(run.appDir(), blocker);
        run.resume();
        QVERIFY2(run.ends(1), qPrintable(run.log));
        // What stands in the way stays as found, and the old file is kept beside it, which the user is told; the
        // box does not call every old file restored.
        QVERIFY2(run.log.contains(QStringLiteral("Update failed: 安装期间，有文件被其他程序改动，更新未安装：“f8.txt”已被其他程序改动，"
                                                 "保持原样；原有文件另存为“f8.txt.old”。其余文件均已还原为原有版本。")),
                 qPrintable(run.log));
        FileTree expected = oldFiles;
        expected.insert(QStringLiteral("f8.txt.old"), expected.take(QStringLiteral("f8.txt")));
        expected.insert(blocker);
        QCOMPARE(run.installation(), expected);
        QVERIFY(!QFileInfo::exists(run.path(QStringLiteral("new")))); // the folder made for the release went too

        QVERIFY(QDir(run.path(QStringLiteral("f8.txt"))).removeRecursively());
        QVERIFY(QFile::rename(run.path(QStringLiteral("f8.txt.old")), run.path(QStringLiteral("f8.txt"))));
        QCOMPARE(run.installation(), oldFiles);
        run.extraEnvironment.remove(QStringLiteral("ORVANTA_UPDATE_PAUSE"));
        run.log.clear();
        run.start(arguments(), service.caFile());
        QVERIFY2(run.finish(), qPrintable(run.log));
        QCOMPARE(run.installation(), newFiles);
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
