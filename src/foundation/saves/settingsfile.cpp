#include "settingsfile.h"

#include "inilines.h"
#include "rawfiles.h"
#include "systemcause.h"
#include "wholefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTemporaryFile>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <variant>

#include <stdio.h>
#include <unistd.h>

namespace {

// Far beyond any settings file of the client's; QSettings would read it whole.
constexpr qint64 maxSettingsBytes = qint64(16) << 20;
// The system's own limit for a chain of links.
constexpr int maxLinkHops = 40;
// A line of the user's is named in a box: a long one is cut.
constexpr int shownLineLength = 40;

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// What a key must come to hold: a value, or nothing when it goes; numbered by the change that set it.
struct PendingValue {
    quint64 number;
    std::optional<QVariant> value;
};
using PendingValues = QMap<QString, PendingValue>;
using SettingsMap = QMap<QString, QVariant>;

// A change made on what the file holds under its lock (madeUnderLock), numbered as the values are.
struct PendingMerge {
    quint64 number;
    SettingsChange change;
};

// What a file must still come to hold: the values, then the merges made on them, in the order they were made.
struct PendingFile {
    PendingValues values;
    QVector<PendingMerge> merges;
    bool isEmpty() const { return values.isEmpty() && merges.isEmpty(); }
};

// What madeUnderLock wraps a change in, so that a save knows it from a change kept by its values.
struct UnderLock {
    SettingsChange change;
    void operator()(QSettings& settings) const { change(settings); }
};

// Also held while a change is taken in, so changes of a file are taken in one after another.
QMutex pendingMutex;
QHash<QString, PendingFile> pendingByFile; // by absolute path, as the client names the file
quint64 changesMade = 0;

QString fileKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

PendingFile pendingOf(const QString& path)
{
    QMutexLocker lock(&pendingMutex);
    return pendingByFile.value(fileKey(path));
}

// Values set and merges made meanwhile, by a change made while the save waited for the lock or wrote, stay.
void dropWritten(const QString& path, const PendingFile& written)
{
    QMutexLocker lock(&pendingMutex);
    const auto file = pendingByFile.find(fileKey(path));
    if (file == pendingByFile.end())
        return;
    for (auto value = written.values.cbegin(); value != written.values.cend(); ++value) {
        const auto kept = file->values.find(value.key());
        if (kept != file->values.end() && kept->number == value->number)
            file->values.erase(kept);
    }
    const quint64 lastWritten = written.merges.isEmpty() ? 0 : written.merges.last().number;
    file->merges.erase(std::remove_if(file->merges.begin(), file->merges.end(),
                                      [lastWritten](const PendingMerge& merge) { return merge.number <= lastWritten; }),
                       file->merges.end());
    if (file->isEmpty())
        pendingByFile.erase(file);
}

// Where a save of path writes: the file a link there leads to, through any chain of links, or path itself.
QString savedFileOf(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop < maxLinkHops && QFileInfo(current).isSymLink(); ++hop)
        current = QFileInfo(current).symLinkTarget();
    return current;
}

// The contents of the settings file at path, or the system's error number, or that it is larger than the client
// reads.
struct Contents {
    QByteArray bytes;
    int error = 0;
    bool overLimit = false;
};

Contents contentsOf(const QString& path)
{
    const QFileInfo info(path);
    const orv::files::Folder folder(encoded(info.absolutePath()));
    if (!folder.isOpen())
        return Contents{{}, errno};
    const std::string name = encoded(info.fileName());
    switch (folder.kindOf(name)) {
    case orv::files::Kind::Missing:
        return Contents{};
    case orv::files::Kind::Folder:
        return Contents{{}, EISDIR};
    case orv::files::Kind::Link: // a chain of links too long to follow
        return Contents{{}, ELOOP};
    case orv::files::Kind::Other:
        return Contents{{}, ENXIO};
    case orv::files::Kind::File:
        break;
    }
    errno = 0;
    const std::optional<std::string> read = folder.readRegularFile(name, maxSettingsBytes);
    if (!read && errno == 0) // no call failed: its size refused it
        return Contents{{}, EFBIG, true};
    if (!read)
        return Contents{{}, errno};
    return Contents{QByteArray::fromStdString(*read), 0};
}

// A file for QSettings, which reads and writes files only, removed with it; a name QSettings has not seen in this
// process, so it reads the file afresh. A save's is beside the settings file, named as every save names its
// working files (the start removes one a killed save left); a change taken in without the lock (which a save
// holds while it makes or removes such files) has one in the system's temporary folder, which it may also take
// in a folder the client may not write.
class ScratchFile {
public:
    // In the system's temporary folder.
    explicit ScratchFile(const QByteArray& bytes)
    {
        QTemporaryFile file(QDir(QDir::tempPath()).filePath(QStringLiteral("orvanta-settings-XXXXXX.ini")));
        file.setAutoRemove(false);
        if (!file.open()) {
            error = EIO; // QTemporaryFile keeps the system's cause to itself
            return;
        }
        made = file.fileName();
        if (file.write(bytes) != bytes.size() || !file.flush())
            error = EIO;
    }
    // Beside the file at `file`.
    ScratchFile(const QByteArray& bytes, const QString& file)
    {
        std::string name;
        const int fd = orv::files::createSaveFile(encoded(file), name);
        if (fd < 0) {
            error = errno;
            return;
        }
        made = QFile::decodeName(name.c_str());
        for (qint64 done = 0; done < bytes.size() && error == 0;) {
            const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (written > 0)
                done += written;
            else if (errno != EINTR)
                error = errno;
        }
        ::close(fd);
    }
    ~ScratchFile()
    {
        if (!made.isEmpty())
            ::unlink(encoded(made).c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool ok() const { return !made.isEmpty() && error == 0; }
    QString path() const { return made; }
    std::optional<QByteArray> bytes() const
    {
        QFile written(made);
        if (!written.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray read = written.readAll();
        return written.error() == QFileDevice::NoError ? std::optional(read) : std::nullopt;
    }

    int error = 0; // the system's, when it could not be made or written

private:
    QString made;
};

SettingsMap valuesOf(const QSettings& settings)
{
    SettingsMap values;
    for (const QString& key : settings.allKeys()) {
        if (!key.isEmpty()) // a line "=value": no key QSettings hands out
            values.insert(key, settings.value(key));
    }
    return values;
}

// What QSettings reads of bytes, as the client reads the file at its next start: in a scratch file beside
// `file`, or the system's error number.
std::variant<SettingsMap, int> readingOf(const QByteArray& bytes, const QString& file)
{
    const ScratchFile scratch(bytes, file);
    if (!scratch.ok())
        return scratch.error;
    return valuesOf(QSettings(scratch.path(), QSettings::IniFormat));
}

// Whether a value read back from the file is the one that was set: the file keeps numbers and truth values
// as text, and a list of one as its only text.
bool sameAsSet(const QVariant& set, const QVariant& read)
{
    if (set.userType() == read.userType())
        return set == read;
    if (set.userType() == QMetaType::QStringList || set.userType() == QMetaType::QVariantList)
        return set.toStringList() == read.toStringList();
    return read.userType() == QMetaType::QString && set.toString() == read.toString();
}

// The first key whose value in read is not the one expected, or that only one of them has; empty when none.
QString firstDifference(const SettingsMap& expected, const SettingsMap& read)
{
    for (auto value = expected.cbegin(); value != expected.cend(); ++value) {
        if (!read.contains(value.key()) || !sameAsSet(*value, read.value(value.key())))
            return value.key();
    }
    for (auto value = read.cbegin(); value != read.cend(); ++value) {
        if (!expected.contains(value.key()))
            return value.key();
    }
    return QString();
}

// held with the pending values set, and the keys of those that go taken out (each alone, as a save takes its line out).
SettingsMap withValues(SettingsMap held, const PendingValues& pending)
{
    for (auto value = pending.cbegin(); value != pending.cend(); ++value) {
        if (value->value)
            held.insert(value.key(), *value->value);
        else
            held.remove(value.key());
    }
    return held;
}

// A change may leave its group open.
void closeGroups(QSettings& settings)
{
    while (!settings.group().isEmpty())
        settings.endGroup();
}

// QSettings over keys in memory: it reads nothing and never writes, so that a change runs on it as on a file.
QSettings::Format memoryFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("orvanta-memory"), [](QIODevice&, QSettings::SettingsMap&) { return true; },
        [](QIODevice&, const QSettings::SettingsMap&) { return false; });
    return format;
}

// QSettings in memory holding `held` with `pending` made in it. Its name no file has and none is given, so that
// it shares what it holds with no other object.
std::unique_ptr<QSettings> inMemory(const SettingsMap& held, const PendingFile& pending)
{
    static std::atomic<quint64> made{0};
    const QString memory = QDir(QDir::tempPath()).filePath(
        QStringLiteral("orvanta-settings-%1-%2.memory").arg(QCoreApplication::applicationPid()).arg(++made));
    auto settings = std::make_unique<QSettings>(memory, memoryFormat());
    const SettingsMap values = withValues(held, pending.values);
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        settings->setValue(value.key(), *value);
    for (const PendingMerge& merge : pending.merges) {
        merge.change(*settings);
        closeGroups(*settings);
    }
    return settings;
}

// What the file comes to hold once what is pending is made in what it holds now.
SettingsMap afterPending(const SettingsMap& held, const PendingFile& pending)
{
    if (pending.merges.isEmpty())
        return withValues(held, pending.values);
    return valuesOf(*inMemory(held, pending));
}

// Keeps what change changed in `before` (its values before it ran) pending in `pending`: one value per key, the
// latest; or the change itself, for one made under the lock, when it changed anything.
void keepChanged(PendingFile& pending, const SettingsChange& change, const SettingsMap& before, const SettingsMap& after)
{
    if (change.target<UnderLock>()) {
        if (!firstDifference(before, after).isEmpty())
            pending.merges.append(PendingMerge{++changesMade, change});
        return;
    }
    for (auto value = after.cbegin(); value != after.cend(); ++value) {
        if (!before.contains(value.key()) || !sameAsSet(*value, before.value(value.key())))
            pending.values.insert(value.key(), PendingValue{++changesMade, *value});
    }
    for (auto value = before.cbegin(); value != before.cend(); ++value) {
        if (!after.contains(value.key()))
            pending.values.insert(value.key(), PendingValue{++changesMade, std::nullopt});
    }
}

// Runs change on what the file holds (bytes) with what is still pending, and keeps what it changed there
// (keepChanged). False when QSettings had no file to read the bytes from.
bool keepChange(const QString& path, const QByteArray& bytes, const SettingsChange& change)
{
    const ScratchFile scratch(bytes);
    if (!scratch.ok()) {
        qWarning().noquote() << QStringLiteral("Cannot keep a change of %1: no temporary file for it").arg(path);
        return false;
    }
    const SettingsMap held = valuesOf(QSettings(scratch.path(), QSettings::IniFormat));
    QMutexLocker lock(&pendingMutex);
    PendingFile& pending = pendingByFile[fileKey(path)];
    const std::unique_ptr<QSettings> kept = inMemory(held, pending);
    const SettingsMap before = valuesOf(*kept);
    change(*kept);
    closeGroups(*kept);
    keepChanged(pending, change, before, valuesOf(*kept));
    if (pending.isEmpty())
        pendingByFile.remove(fileKey(path));
    return true;
}

QString shownLine(const QByteArray& line)
{
    const QString shown = QString::fromUtf8(line).trimmed();
    return shown.size() > shownLineLength ? shown.left(shownLineLength) + QStringLiteral("…") : shown;
}

// The cause, for the user, of a file with a line the reader takes together with the lines after it.
QString joinedCause(const IniLines::JoinedLine& line)
{
    if (line.backslash)
        return QStringLiteral("第 %1 行“%2”以“\\”结尾，读取时会把下一行并入它，文件保持原样（行尾的“\\”应写成“\\\\”）")
            .arg(QString::number(line.number), shownLine(line.text));
    return QStringLiteral("第 %1 行“%2”中的引号没有配对，读取时会把其后各行并入它，文件保持原样")
        .arg(QString::number(line.number), shownLine(line.text));
}

// A failed step, for the user by the system's cause when it gave one, else by what failed.
SaveResult stepFailed(const QString& path, const QString& step, int error)
{
    return saveFailed(path, error == 0 ? step : systemCause(error), error == 0 ? QString() : step, error);
}

// The file's size, for the user, in MB rounded up.
QString megabytesOf(qint64 bytes)
{
    constexpr qint64 megabyte = qint64(1) << 20;
    return QString::number((bytes + megabyte - 1) / megabyte);
}

SaveResult overLimit(const QString& path, const QString& file)
{
    return saveFailed(path, QStringLiteral("文件有 %1 MB，超过了本客户端读取设置文件的上限 %2 MB，文件保持原样"
                                           "（请删去其中不需要的内容，或把它移到别处，客户端会重新建立它）")
                                .arg(megabytesOf(QFileInfo(file).size()), megabytesOf(maxSettingsBytes)));
}

// The encoding a byte-order mark names when it is one the reader takes no key from (it reads UTF-8 and
// single bytes only); empty otherwise.
QString unreadableEncoding(const QByteArray& bytes)
{
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)))
        return QStringLiteral("UTF-32 LE");
    if (bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        return QStringLiteral("UTF-32 BE");
    if (bytes.startsWith("\xFF\xFE"))
        return QStringLiteral("UTF-16 LE");
    if (bytes.startsWith("\xFE\xFF"))
        return QStringLiteral("UTF-16 BE");
    return QString();
}

SaveResult unreadableText(const QString& path, const QString& encoding)
{
    return saveFailed(path, QStringLiteral("文件是 %1 编码的文本，客户端读不出其中的设置，文件保持原样"
                                           "（请用文本编辑器把它另存为 UTF-8 编码）")
                                .arg(encoding));
}

// A link at path that leads to no file a save could write: the folder its target is in is missing (or no
// folder), or the chain of links leads back into itself. None for anything else.
std::optional<SaveResult> brokenLink(const QString& path)
{
    if (!QFileInfo(path).isSymLink())
        return std::nullopt;
    const QString file = savedFileOf(path);
    if (QFileInfo(file).isSymLink())
        return saveFailed(path, QStringLiteral("它是一个符号链接，链接又指回了自己（循环链接），找不到要写入的文件"
                                               "（请删除这个链接，或让它指向一个文件）"));
    const QFileInfo folder(QFileInfo(file).absolutePath());
    if (folder.isDir())
        return std::nullopt;
    const QString target = QDir::toNativeSeparators(file);
    const QString shown = QDir::toNativeSeparators(folder.absoluteFilePath());
    if (folder.exists())
        return saveFailed(path, QStringLiteral("它是指向“%1”的符号链接，而“%2”不是文件夹（请改正这个链接）").arg(target, shown));
    return saveFailed(path, QStringLiteral("它是指向“%1”的符号链接，而文件夹“%2”不存在（请建立这个文件夹，或删除这个链接）")
                                .arg(target, shown));
}

SaveResult noScratchFile(const QString& path, int error)
{
    return stepFailed(path, QStringLiteral("无法在它旁边建立临时文件"), error);
}

// A name beside file that nothing has: "<file>.damaged-<time>", with "-2" and on after it when taken.
QString asideName(const QString& file)
{
    const QString base = file + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// A file of nothing readable (as a crash leaves it) is kept under a name of its own; the file is then written
// afresh. Its new name, or the failed save.
std::variant<QString, SaveResult> setAside(const QString& path, const QString& file)
{
    const QString aside = asideName(file);
    if (::rename(encoded(file).c_str(), encoded(aside).c_str()) != 0)
        return stepFailed(path, QStringLiteral("文件已损坏，无法改名保留"), errno);
    qWarning().noquote() << QStringLiteral("%1 held nothing readable: kept as %2, saved afresh").arg(path, aside);
    return aside;
}

// The outcome of the save that followed, with what became of the damaged file, for the user.
SaveResult toldKeptAside(SaveResult saved, const QString& path, const QString& aside)
{
    const QString kept = QStringLiteral("“%1”已损坏，没有一行可读的设置，已改名为“%2”保留")
                             .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), QFileInfo(aside).fileName());
    if (saved)
        saved.notice = kept + QStringLiteral("，设置已重新保存。");
    else
        saved.cause += QStringLiteral("（%1）").arg(kept);
    return saved;
}

// The lines QSettings writes for values (and nothing else), as it reads them back from a file with or
// without a byte-order mark; written in a scratch file beside `file`. None when they could not be.
std::optional<QByteArray> linesOf(const SettingsMap& values, bool byteOrderMark, const QString& file)
{
    const ScratchFile scratch(QByteArray(), file);
    if (!scratch.ok())
        return std::nullopt;
    {
        QSettings settings(scratch.path(), QSettings::IniFormat);
        if (byteOrderMark)
            settings.setIniCodec("UTF-8"); // raw, as the reader takes the values of such a file
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            settings.setValue(value.key(), *value);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return std::nullopt;
    }
    return scratch.bytes();
}

// QSettings in this process keeps what it read of a file and reads it again only when the file's size or its
// time, to the millisecond, changed: each version of the file gets a later time than the one it replaced.
void stampLaterThan(const QString& path, const QDateTime& replaced)
{
    QFile file(path);
    if (replaced.isValid() && QFileInfo(path).lastModified() <= replaced && file.open(QIODevice::ReadOnly))
        file.setFileTime(replaced.addMSecs(1), QFileDevice::FileModificationTime);
}

// What the pending values change in what the file holds now (as QSettings reads it), and what it then holds.
struct Changes {
    SettingsMap set;
    QSet<QString> removed;
    SettingsMap expected;
    bool isEmpty() const { return set.isEmpty() && removed.isEmpty(); }
};

Changes changesTo(const SettingsMap& current, const PendingFile& pending)
{
    const SettingsMap after = afterPending(current, pending);
    Changes changes{{}, {}, current};
    for (auto value = after.cbegin(); value != after.cend(); ++value) {
        if (!current.contains(value.key()) || !sameAsSet(*value, current.value(value.key()))) {
            changes.set.insert(value.key(), *value);
            changes.expected.insert(value.key(), *value);
        }
    }
    for (auto value = current.cbegin(); value != current.cend(); ++value) {
        if (!after.contains(value.key())) {
            changes.removed.insert(value.key());
            changes.expected.remove(value.key());
        }
    }
    return changes;
}

// The file's lines with the changes made in them, read back by QSettings as expected; or the failed save.
std::variant<QByteArray, SaveResult> changedLines(const QString& path, const QString& file, const IniLines& lines,
                                                  const Changes& changes)
{
    // QSettings tells no cause, and the system's last error may be any call's of its own that failed harmlessly.
    const std::optional<QByteArray> written = linesOf(changes.set, lines.hasByteOrderMark(), file);
    if (!written)
        return saveFailed(path, QStringLiteral("新内容无法写入"));
    const QByteArray changed = lines.changed(IniLines(*written), changes.removed);
    const std::variant<SettingsMap, int> readBack = readingOf(changed, file);
    if (const int* error = std::get_if<int>(&readBack))
        return stepFailed(path, QStringLiteral("新内容无法写入"), *error);
    if (const QString difference = firstDifference(changes.expected, std::get<SettingsMap>(readBack)); !difference.isEmpty())
        return saveFailed(path, QStringLiteral("“%1”一项无法在保留其余内容的同时写入，文件保持原样").arg(difference));
    return changed;
}

// The pending values the file (bytes) does not hold yet, written into its lines; every other line stays as written.
SaveResult writeLines(const QString& path, const QString& file, const QByteArray& bytes, const PendingFile& pending)
{
    const IniLines lines(bytes);
    if (const std::optional<IniLines::JoinedLine> joined = lines.firstJoined())
        return saveFailed(path, joinedCause(*joined));
    const std::variant<SettingsMap, int> current = readingOf(bytes, file);
    if (const int* error = std::get_if<int>(&current))
        return noScratchFile(path, *error);
    const Changes changes = changesTo(std::get<SettingsMap>(current), pending);
    if (changes.isEmpty())
        return SaveResult{true, path, QString()}; // it holds them all already
    const std::variant<QByteArray, SaveResult> changed = changedLines(path, file, lines, changes);
    if (const SaveResult* failed = std::get_if<SaveResult>(&changed))
        return *failed;
    const QDateTime replaced = QFileInfo(file).lastModified();
    SaveResult saved = saveWholeFile(file, std::get<QByteArray>(changed), keptPermissions(file));
    if (saved)
        stampLaterThan(file, replaced);
    saved.path = path; // a link's name, where the user keeps it
    return saved;
}

SaveResult writePending(const QString& path, const QString& file, const QByteArray& bytes, const PendingFile& pending)
{
    if (const QString encoding = unreadableEncoding(bytes); !encoding.isEmpty())
        return unreadableText(path, encoding);
    if (!IniLines(bytes).damaged())
        return writeLines(path, file, bytes, pending);
    const std::variant<QString, SaveResult> aside = setAside(path, file);
    if (const SaveResult* failed = std::get_if<SaveResult>(&aside))
        return *failed;
    return toldKeptAside(writeLines(path, file, QByteArray(), pending), path, std::get<QString>(aside));
}

} // namespace

SaveResult changeSettings(const QString& path, const SettingsChange& change, int waitMs)
{
    if (change && !keepChange(path, contentsOf(savedFileOf(path)).bytes, change))
        return saveFailed(path, QStringLiteral("无法在临时文件夹中建立临时文件"));
    if (!hasPendingSettingsChanges(path))
        return SaveResult{};
    if (const std::optional<SaveResult> broken = brokenLink(path))
        return *broken;
    // The lock of the file written: processes reaching it through links of different names take the same one.
    const QString file = savedFileOf(path);
    const SaveLock lock(file, waitMs);
    if (!lock.held()) {
        SaveResult failed = lock.failure();
        failed.path = path;
        return failed;
    }
    // Taken under the lock: a change kept while it was waited for is written too.
    const PendingFile pending = pendingOf(path);
    if (pending.isEmpty())
        return SaveResult{};
    const Contents contents = contentsOf(file);
    if (contents.overLimit)
        return overLimit(path, file);
    if (contents.error != 0)
        return stepFailed(path, QStringLiteral("无法读取原有内容"), contents.error);
    const SaveResult saved = writePending(path, file, contents.bytes, pending);
    if (saved)
        dropWritten(path, pending);
    return saved;
}

SettingsChange madeUnderLock(const SettingsChange& change)
{
    return UnderLock{change};
}

void keepSettingsChange(const QString& path, const SettingsChange& change)
{
    // Without the lock: the file is only ever replaced whole.
    keepChange(path, contentsOf(savedFileOf(path)).bytes, change);
}

void readSettings(const QString& path, const std::function<void(QSettings&)>& read)
{
    const std::unique_ptr<QSettings> settings =
        inMemory(valuesOf(QSettings(path, QSettings::IniFormat)), pendingOf(path));
    read(*settings);
}

bool hasPendingSettingsChanges(const QString& path)
{
    return !pendingOf(path).isEmpty();
}

QMap<QString, QVariant> pendingSettings(const QString& path)
{
    QMap<QString, QVariant> values;
    const PendingValues pending = pendingOf(path).values;
    for (auto value = pending.cbegin(); value != pending.cend(); ++value)
        values.insert(value.key(), value->value.value_or(QVariant()));
    return values;
}

QStringList settingsFilesWithPendingChanges()
{
    QMutexLocker lock(&pendingMutex);
    return pendingByFile.keys();
}

namespace {

// What saves of `file` under its own lock left beside it.
void removeLeftoversOf(const QString& file)
{
    const QFileInfo lockFile(SaveLock::nameOf(file));
    // An empty lock file is one a killed change left; its next lock removes it.
    const bool lockLeft = lockFile.isFile() && !lockFile.isSymLink() && lockFile.size() == 0;
    if (interruptedSaves(file).isEmpty() && !lockLeft)
        return; // no lock file made and removed again at every start
    const SaveLock lock(file, saveLockWaitMs);
    if (lock.held())
        removeLeftovers(interruptedSaves(file));
    else
        qWarning().noquote() << QStringLiteral("Cannot remove what changes of %1 left: %2").arg(file, lock.cause());
}

} // namespace

void removeInterruptedChanges(const QString& path)
{
    // A whole-file save replaces a link at path, under the lock beside it; a settings change writes the file a
    // link leads to, under the lock beside that.
    removeLeftoversOf(path);
    const QString file = savedFileOf(path);
    if (file != QFileInfo(path).absoluteFilePath())
        removeLeftoversOf(file);
}
