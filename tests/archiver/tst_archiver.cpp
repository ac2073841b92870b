/*
 * Tests the archiver from outside: a case lays out a temporary folder, runs the program as a
 * separate process and checks its exit code, error text and the files left behind. Archives come
 * from 7zz for a realistic tree, or from libarchive where a case needs control over an entry's
 * name, kind and mode. Snapshots map relative paths to short descriptions, so whole trees compare
 * in one step. The output folder lies inside a base folder that is compared too, which reveals
 * files written beside it.
 */
#include "filetree.h"

#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// One entry of an archive crafted here; data is a file's content or a link's target.
struct ArchiveEntry {
    enum Kind { File, Folder, Symlink, Hardlink, Fifo };
    QString path;
    Kind kind = File;
    QByteArray data;
    // Permission bits in octal, setuid, setgid and sticky included; the file type comes from kind.
    int mode = 0644;
};
// Lets test rows carry the struct in a QVariant, as addColumn() and QFETCH need. The macro has to
// stand at global scope, hence the struct outside the unnamed namespace.
Q_DECLARE_METATYPE(ArchiveEntry)

namespace {

using filetree::readFile;
using filetree::writeFile;

ArchiveEntry file(const QString& path, const QByteArray& data = "payload", int mode = 0644)
{
    return {path, ArchiveEntry::File, data, mode};
}

ArchiveEntry folder(const QString& path, int mode)
{
    return {path, ArchiveEntry::Folder, {}, mode};
}

// The mode is fixed, as the cases built on this look at the entry's kind and target, not at its
// permissions.
ArchiveEntry special(ArchiveEntry::Kind kind, const QString& path, const QByteArray& target = {})
{
    return {path, kind, target, 0644};
}

void setType(archive_entry* header, const ArchiveEntry& entry)
{
    switch (entry.kind) {
    case ArchiveEntry::File:
        archive_entry_set_filetype(header, AE_IFREG);
        // The header announces the size, and writeEntry() then has to deliver that many bytes; the
        // other kinds carry no data.
        archive_entry_set_size(header, entry.data.size());
        break;
    case ArchiveEntry::Folder:
        archive_entry_set_filetype(header, AE_IFDIR);
        break;
    case ArchiveEntry::Symlink:
        archive_entry_set_filetype(header, AE_IFLNK);
        archive_entry_set_symlink(header, entry.data.constData());
        break;
    case ArchiveEntry::Hardlink:
        // To libarchive a hard link is a regular file by type; the target set next is what makes
        // it a link.
        archive_entry_set_filetype(header, AE_IFREG);
        archive_entry_set_hardlink(header, entry.data.constData());
        break;
    case ArchiveEntry::Fifo:
        archive_entry_set_filetype(header, AE_IFIFO);
        break;
    }
}

bool writeEntry(archive* writer, const ArchiveEntry& entry)
{
    // Frees the header on every return, also after a failed write.
    const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> header(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(header.get(), entry.path.toUtf8().constData());
    archive_entry_set_perm(header.get(), entry.mode);
    setType(header.get(), entry);
    // Warnings count as failure too, so no test goes on with an archive that may differ from the
    // entries asked for.
    if (archive_write_header(writer, header.get()) != ARCHIVE_OK)
        return false;
    // Only files have a body. The call returns the number of bytes taken or a negative code, so a
    // short write fails as well, while an empty file passes with 0 == 0.
    return entry.kind != ArchiveEntry::File
        || archive_write_data(writer, entry.data.constData(), entry.data.size()) == entry.data.size();
}

// format: a libarchive writer name ("zip", "7zip", "pax").
bool writeArchive(const QString& path, const char* format, const QVector<ArchiveEntry>& entries)
{
    const std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    // libarchive wants the format chosen before the file is opened.
    if (archive_write_set_format_by_name(writer.get(), format) != ARCHIVE_OK
        || archive_write_open_filename(writer.get(), QFile::encodeName(path).constData()) != ARCHIVE_OK)
        return false;
    for (const ArchiveEntry& entry : entries) {
        if (!writeEntry(writer.get(), entry))
            return false;
    }
    // Closing writes what a format keeps for its end, such as zip's central directory, so its
    // result counts; the deleter would discard it.
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // fillRange() works in 32-bit words, so the size must be a multiple of 4, or the last bytes
    // stay unset: 96 * 1024 bytes are 24576 words. The fixed seed gives the same bytes in every
    // run, which makes a failure repeatable.
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// A sizeable archive of incompressible data, so a cut or a damaged byte lands in file data.
QByteArray craftedArchive(const char* format)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crafted"));
    const bool written = writeArchive(path, format,
                                      {file(QStringLiteral("a.bin"), randomBytes(96 * 1024, 1)),
                                       file(QStringLiteral("b.bin"), randomBytes(96 * 1024, 2))});
    // The temporary folder goes away on return, so the bytes are read into memory first. An empty
    // result means the archive could not be written, and the caller checks for it.
    return written ? readFile(path) : QByteArray();
}

QByteArray withDamagedByte(QByteArray archive)
{
    // XOR with a non-zero value is sure to change the byte: 0x00 becomes 0x5a and 0x5a becomes
    // 0x00. The array must not be empty.
    archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0x5a);
    return archive;
}

// Also true for a dangling link, which QFileInfo::exists() calls missing.
bool present(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

int permissions(const QString& path)
{
    struct stat info {};
    // The mask drops the file type and keeps setuid, setgid and sticky beside the nine usual bits.
    // -1 stands for a missing path and equals no mode.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// Links by target, folders as such, files by executable bit and content.
std::optional<QByteArray> describe(const QFileInfo& info)
{
    // Links are tested first, because isDir() follows a link and would describe its target as a
    // folder.
    if (info.isSymLink())
        return "link to " + QFile::encodeName(info.symLinkTarget());
    if (info.isDir())
        return QByteArray("folder");
    return (info.permission(QFile::ExeOwner) ? "program: " : "file: ") + readFile(info.filePath());
}

// Everything under root by relative path.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    return filetree::read(root, describe);
}

struct Outcome {
    // -1 when the program did not come to a normal end.
    int exitCode;
    QString errors;
};

Outcome runArchiver(const QStringList& arguments)
{
    QProcess process;
    // Reading from the null device ends at once, so a question from the program cannot hold the
    // test up until the timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(ARCHIVER_PATH), arguments);
    // waitForFinished() is false as well when the program could not be started. The -1 is a code
    // no case expects, so a crash, a hang or a missing binary cannot pass for a refusal.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QStringLiteral("did not finish")};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// Exactly what the updater passes.
Outcome extract(const QString& archive, const QString& outDir)
{
    // Switch and path form one argument: /tmp/w/base/out is passed as "-op/tmp/w/base/out".
    return runArchiver({QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-op") + outDir, archive});
}

// A temporary folder with base/ in it; the output folder is base/out, so base holds whatever escapes it.
class Workspace {
public:
    // base/out is not made here, so that a test can tell whether the archiver created it; tests
    // that need it beforehand make it themselves.
    Workspace() { QDir(m_dir.path()).mkpath(QStringLiteral("base")); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString base() const { return path(QStringLiteral("base")); }
    // One level below base: an entry "../evil" would land as base/evil, where a snapshot of base
    // finds it.
    QString out() const { return path(QStringLiteral("base/out")); }
    QString inOut(const QString& name) const { return out() + '/' + name; }

private:
    QTemporaryDir m_dir;
};

// A release-like tree: a sub-folder, a Chinese name, a program, an empty folder and data past one read buffer.
bool makeTree(const QString& root)
{
    const QString program = root + QStringLiteral("/bin/run.sh");
    const QFile::Permissions runnable = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    // The order matters: permissions() and setPermissions() need the script that write() makes.
    // The execute bits are added to those the file has, so it stays readable and writable.
    return filetree::write(root, {{QStringLiteral("bin/run.sh"), "#!/bin/sh\necho ready\n"},
                                  {QStringLiteral("Vexa云手机/说明.txt"), QStringLiteral("云手机").toUtf8()},
                                  {QStringLiteral("readme.txt"), "read me\n"},
                                  {QStringLiteral("data/blob.bin"), randomBytes(300 * 1024, 3)}})
        && QFile::setPermissions(program, QFile::permissions(program) | runnable)
        && QDir(root).mkpath(QStringLiteral("empty"));
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which Qt Test runs once
// for each row. Every run has a Workspace of its own, so the rows do not affect each other.
class TestArchiver : public QObject {
    Q_OBJECT

private slots:
    void extractsTreeMadeBy7zz_data();
    void extractsTreeMadeBy7zz();
    void refusesUnsafeEntry_data();
    void refusesUnsafeEntry();
    void refusesLinkInOutputFolder_data();
    void refusesLinkInOutputFolder();
    void replacesExistingFileWithoutWritingThroughIt();
    void masksPermissions_data();
    void masksPermissions();
    void extractsArchiveWithoutEntries_data();
    void extractsArchiveWithoutEntries();
    void failsOnBadInput_data();
    void failsOnBadInput();
};

void TestArchiver::extractsTreeMadeBy7zz_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("archiveName");
    QTest::newRow("7z") << QStringLiteral("7z") << QStringLiteral("release.7z");
    QTest::newRow("zip") << QStringLiteral("zip") << QStringLiteral("release.zip");
    // Releases are published as "1.rar" whatever they hold.
    QTest::newRow("7z named 1.rar") << QStringLiteral("7z") << QStringLiteral("1.rar");
    QTest::newRow("zip named 1.rar") << QStringLiteral("zip") << QStringLiteral("1.rar");
}

void TestArchiver::extractsTreeMadeBy7zz()
{
    QFETCH(QString, type);
    QFETCH(QString, archiveName);
    if (filetree::sevenZip().isEmpty())
        QSKIP("Debian's 7zz (package 7zip) is not installed");
    Workspace ws;
    const QString tree = ws.path(QStringLiteral("tree"));
    const QString archive = ws.path(archiveName);
    QVERIFY(makeTree(tree));
    // The -t switch fixes the container whatever the file is called: "1.rar" is written as 7z with
    // -t7z and as zip with -tzip.
    QVERIFY(filetree::pack7zz(tree, archive, {QStringLiteral("-t") + type}, {QStringLiteral(".")}));

    // The output folder and its parent do not exist yet.
    const QString out = ws.inOut(QStringLiteral("deeper"));
    const Outcome outcome = extract(archive, out);

    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.errors));
    // Compares the whole trees, so a missing, additional or changed entry fails, and so does a
    // lost execute bit, which turns "program: " into "file: ".
    QCOMPARE(snapshot(out), snapshot(tree));
}

void TestArchiver::refusesUnsafeEntry_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<ArchiveEntry>("unsafe");
    // Names that climb out, start at a root or carry a drive letter, also spelled with
    // backslashes, and links with a relative and an absolute target. The climb need not come
    // first: in "a/../../evil" the first ".." only cancels "a", the second leaves the folder.
    const QVector<ArchiveEntry> escapes = {
        file(QStringLiteral("../evil")),
        file(QStringLiteral("a/../../evil")),
        file(QStringLiteral("..\\evil")),
        file(QStringLiteral("a\\..\\..\\evil")),
        file(QStringLiteral("/abs/evil")),
        file(QStringLiteral("\\abs\\evil")),
        file(QStringLiteral("C:\\evil")),
        file(QStringLiteral("C:evil")),
        special(ArchiveEntry::Symlink, QStringLiteral("link"), "../evil"),
        special(ArchiveEntry::Symlink, QStringLiteral("abslink"), "/tmp"),
    };
    // Ten entries in two formats make twenty rows; format and path in the row's name tell which
    // one failed.
    for (const char* format : {"zip", "7zip"}) {
        for (const ArchiveEntry& entry : escapes)
            QTest::addRow("%s %s", format, qPrintable(entry.path)) << QByteArray(format) << entry;
    }
    // Zip's writer takes neither an empty name nor a FIFO, and only tar (read as well) carries hard links.
    for (const char* format : {"7zip", "pax"}) {
        QTest::addRow("%s empty name", format) << QByteArray(format) << file(QString());
        QTest::addRow("%s fifo", format) << QByteArray(format) << special(ArchiveEntry::Fifo, QStringLiteral("pipe"));
    }
    // The target is the harmless entry refusesUnsafeEntry() puts before this one, so the refusal
    // is about the kind of entry and not about a target that is missing.
    QTest::newRow("pax hard link") << QByteArray("pax")
                                   << special(ArchiveEntry::Hardlink, QStringLiteral("hard"), "good.txt");
}

void TestArchiver::refusesUnsafeEntry()
{
    QFETCH(QByteArray, format);
    QFETCH(ArchiveEntry, unsafe);
    Workspace ws;
    const QString archive = ws.path(QStringLiteral("release.archive"));
    // The harmless entry comes first: it must not be written either.
    QVERIFY(writeArchive(archive, format.constData(), {file(QStringLiteral("good.txt")), unsafe}));

    const Outcome outcome = extract(archive, ws.out());

    // 1 is the code for an archive that could not be extracted; wrong arguments give 2.
    QCOMPARE(outcome.exitCode, 1);
    // libarchive's zip reader turns '\\' into '/'.
    const QString shownPath = format == "zip" ? QString(unsafe.path).replace('\\', '/') : unsafe.path;
    QVERIFY2(outcome.errors.contains(shownPath), qPrintable(outcome.errors));
    // Not even the output folder is made.
    QCOMPARE(snapshot(ws.base()), (QMap<QString, QByteArray>()));
    // Where the entry would land if backslashes separated folders: "..\\evil" gives evil in base.
    // For an absolute path filePath() returns the path itself, so "/abs/evil" is looked for
    // outside base, where the snapshot cannot see it.
    const QString target = QDir::cleanPath(QDir(ws.out()).filePath(QString(unsafe.path).replace('\\', '/')));
    QVERIFY2(!present(target), qPrintable(target));
}

void TestArchiver::refusesLinkInOutputFolder_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::addColumn<QString>("linkTarget"); // in base, beside the output folder
    QTest::addColumn<QString>("entryPath");
    QTest::newRow("file over a link to a file")
        << QStringLiteral("victim") << QStringLiteral("outside.txt") << QStringLiteral("victim");
    // To calls that follow links this name looks free, yet a plain write to it would create
    // missing.txt in base.
    QTest::newRow("file over a dangling link")
        << QStringLiteral("victim") << QStringLiteral("missing.txt") << QStringLiteral("victim");
    QTest::newRow("file under a link to a folder")
        << QStringLiteral("sub") << QStringLiteral("elsewhere") << QStringLiteral("sub/evil");
    // Here the link is not the file's direct parent: merely creating sub/deeper would already make
    // a folder in elsewhere, so the upper parts of the path matter too.
    QTest::newRow("folder under a link to a folder")
        << QStringLiteral("sub") << QStringLiteral("elsewhere") << QStringLiteral("sub/deeper/evil");
}

void TestArchiver::refusesLinkInOutputFolder()
{
    QFETCH(QString, linkName);
    QFETCH(QString, linkTarget);
    QFETCH(QString, entryPath);
    Workspace ws;
    QVERIFY(writeFile(ws.base() + QStringLiteral("/outside.txt"), "outside"));
    // The output folder has to exist this time, because the link is placed in it before the
    // archiver runs.
    QVERIFY(QDir(ws.base()).mkpath(QStringLiteral("elsewhere")) && QDir(ws.base()).mkpath(QStringLiteral("out")));
    // The first argument is what the link points to, the second the link's own name.
    QVERIFY(QFile::link(ws.base() + '/' + linkTarget, ws.inOut(linkName)));
    const QString archive = ws.path(QStringLiteral("release.zip"));
    QVERIFY(writeArchive(archive, "zip", {file(entryPath, "evil")}));
    // Taken after the set-up and right before the run, so the comparison at the end covers the
    // link, its target and anything new in base.
    const QMap<QString, QByteArray> before = snapshot(ws.base());

    const Outcome outcome = extract(archive, ws.out());

    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.errors.contains(entryPath), qPrintable(outcome.errors));
    QCOMPARE(snapshot(ws.base()), before);
}

void TestArchiver::replacesExistingFileWithoutWritingThroughIt()
{
    Workspace ws;
    const QString outside = ws.base() + QStringLiteral("/outside.txt");
    QVERIFY(writeFile(outside, "old"));
    QVERIFY(QDir(ws.base()).mkpath(QStringLiteral("out")));
    // A second name of the outside file, where the archive has a file.
    const QString inside = ws.inOut(QStringLiteral("readme.txt"));
    // Two hard links share one file: writing into readme.txt in place would change outside.txt as
    // well. Only putting a new file under the name keeps the two apart.
    QVERIFY(::link(QFile::encodeName(outside).constData(), QFile::encodeName(inside).constData()) == 0);
    const QString archive = ws.path(QStringLiteral("release.7z"));
    QVERIFY(writeArchive(archive, "7zip", {file(QStringLiteral("readme.txt"), "new")}));

    const Outcome outcome = extract(archive, ws.out());

    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.errors));
    QCOMPARE(readFile(inside), QByteArray("new"));
    QCOMPARE(readFile(outside), QByteArray("old"));
    // Hidden names are listed too, so a temporary file left over from the replacement would fail
    // the test.
    QCOMPARE(QDir(ws.out()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("readme.txt")});
}

// Each expected mode equals (mode & 0755) | 0200: special bits and write access for group and
// others go, the owner's write access is added. So 0666 and 0444 both give 0644, 02711 gives 0711,
// and 03775 and 0555 give 0755.
void TestArchiver::masksPermissions_data()
{
    QTest::addColumn<ArchiveEntry>("entry");
    QTest::addColumn<int>("expected");
    const QString name = QStringLiteral("item");
    QTest::newRow("plain file") << file(name, "x", 0644) << 0644;
    QTest::newRow("program") << file(name, "x", 0755) << 0755;
    QTest::newRow("setuid program") << file(name, "x", 04755) << 0755;
    QTest::newRow("setgid program") << file(name, "x", 02711) << 0711;
    QTest::newRow("file writable by all") << file(name, "x", 0666) << 0644;
    QTest::newRow("read-only file stays the owner's") << file(name, "x", 0444) << 0644;
    QTest::newRow("folder open to all") << folder(name, 0777) << 0755;
    QTest::newRow("sticky setgid folder") << folder(name, 03775) << 0755;
    QTest::newRow("read-only folder stays the owner's") << folder(name, 0555) << 0755;
}

void TestArchiver::masksPermissions()
{
    QFETCH(ArchiveEntry, entry);
    QFETCH(int, expected);
    Workspace ws;
    const QString archive = ws.path(QStringLiteral("release.zip"));
    QVERIFY(writeArchive(archive, "zip", {entry}));

    const Outcome outcome = extract(archive, ws.out());

    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.errors));
    // Compared as octal text, so a failure shows the modes as the rows write them; as a plain int,
    // 0644 would appear as 420.
    QCOMPARE(QString::number(permissions(ws.inOut(entry.path)), 8), QString::number(expected, 8));
}

void TestArchiver::extractsArchiveWithoutEntries_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("zip") << QByteArray("zip");
    QTest::newRow("7z") << QByteArray("7zip");
}

void TestArchiver::extractsArchiveWithoutEntries()
{
    QFETCH(QByteArray, format);
    Workspace ws;
    const QString archive = ws.path(QStringLiteral("release.archive"));
    QVERIFY(writeArchive(archive, format.constData(), {}));

    const Outcome outcome = extract(archive, ws.out());

    // A well-formed archive with nothing in it is a success, unlike the file of zero bytes in
    // failsOnBadInput_data().
    QVERIFY2(outcome.exitCode == 0, qPrintable(outcome.errors));
    QCOMPARE(snapshot(ws.out()), (QMap<QString, QByteArray>()));
}

void TestArchiver::failsOnBadInput_data()
{
    // The rows are made before any Workspace exists, so its paths can only be named by
    // placeholders here.
    QTest::addColumn<QStringList>("arguments"); // %out, %archive and %missing are filled in
    QTest::addColumn<QByteArray>("content");    // of the archive file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("writesNothing"); // a damaged byte shows only when its file is written
    const QString x = QStringLiteral("x");
    const QString yes = QStringLiteral("-y");
    const QString out = QStringLiteral("-op%out");
    const QString archive = QStringLiteral("%archive");
    const QByteArray sevenZip = craftedArchive("7zip");
    const QByteArray zip = craftedArchive("zip");
    // Returns before the first row if crafting failed; the cut and damaged rows need real content,
    // and withDamagedByte() needs at least one byte.
    QVERIFY(!sevenZip.isEmpty() && !zip.isEmpty());
    const QStringList wellFormed{x, yes, out, archive};

    // The rows with wrong arguments come with an intact archive, so that nothing but the arguments
    // can be the reason for the 2.
    QTest::newRow("no arguments") << QStringList() << sevenZip << 2 << true;
    QTest::newRow("no archive") << QStringList{x, yes, out} << sevenZip << 2 << true;
    QTest::newRow("one argument too many") << QStringList{x, yes, out, archive, archive} << sevenZip << 2 << true;
    QTest::newRow("other command") << QStringList{QStringLiteral("e"), yes, out, archive} << sevenZip << 2 << true;
    QTest::newRow("switches swapped") << QStringList{x, out, yes, archive} << sevenZip << 2 << true;
    QTest::newRow("-o without p") << QStringList{x, yes, QStringLiteral("-o%out"), archive} << sevenZip << 2 << true;
    QTest::newRow("empty output folder") << QStringList{x, yes, QStringLiteral("-op"), archive} << sevenZip << 2
                                         << true;
    QTest::newRow("empty archive name") << QStringList{x, yes, out, QString()} << sevenZip << 2 << true;
    // The arguments are well formed here, so a file that cannot be opened counts as a failed
    // extraction, 1, and not as wrong usage.
    QTest::newRow("missing archive") << QStringList{x, yes, out, QStringLiteral("%missing")} << sevenZip << 1
                                     << true;
    // 7z keeps its list of entries at the end of the file, so the first half has none and no file
    // can be written from it.
    QTest::newRow("7z cut in half") << wellFormed << sevenZip.left(sevenZip.size() / 2) << 1 << true;
    // The 60 bytes are zip's 22-byte end record and the last 38 bytes of the central directory;
    // the data of both files is still whole, yet nothing may be written.
    QTest::newRow("zip cut in its directory") << wellFormed << zip.chopped(60) << 1 << true;
    QTest::newRow("zip cut in half") << wellFormed << zip.left(zip.size() / 2) << 1 << true;
    QTest::newRow("7z with a damaged byte") << wellFormed << withDamagedByte(sevenZip) << 1 << false;
    QTest::newRow("zip with a damaged byte") << wellFormed << withDamagedByte(zip) << 1 << false;
    QTest::newRow("not an archive") << wellFormed << QByteArray("just text\n") << 1 << true;
    QTest::newRow("empty file") << wellFormed << QByteArray() << 1 << true;
}

void TestArchiver::failsOnBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(bool, writesNothing);
    Workspace ws;
    const QString archive = ws.path(QStringLiteral("release.archive"));
    QVERIFY(writeFile(archive, content));
    // replaceInStrings() changes the list in place and returns it, hence the chain. "-op%out"
    // becomes "-op" followed by the folder's path; the row with a bare "-op" has no placeholder
    // and keeps its empty folder name.
    arguments.replaceInStrings(QStringLiteral("%out"), ws.out())
        .replaceInStrings(QStringLiteral("%archive"), archive)
        .replaceInStrings(QStringLiteral("%missing"), ws.path(QStringLiteral("missing.7z")));

    const Outcome outcome = runArchiver(arguments);

    QCOMPARE(outcome.exitCode, exitCode);
    QVERIFY(!outcome.errors.isEmpty());
    // Compares two truth values: the usage text must come with exit code 2 and must not come with
    // 1.
    QCOMPARE(outcome.errors.startsWith(QStringLiteral("usage:")), exitCode == 2);
    // Stricter than finding no files: the output folder itself must not have been created.
    if (writesNothing)
        QVERIFY(!present(ws.out()));
}

// Gives the tests a QCoreApplication without any GUI, so they run without a display.
QTEST_GUILESS_MAIN(TestArchiver)
#include "tst_archiver.moc"
