#include "settingsfile.h"

#include "rawfiles.h"
#include "systemcause.h"
#include "wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <optional>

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

struct PendingChange {
    quint64 number;
    SettingsChange change;
};
using PendingChanges = QVector<PendingChange>;

QMutex pendingMutex;
QHash<QString, PendingChanges> pendingByFile; // by absolute path, as the client names the file
quint64 changesMade = 0;

QString fileKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

PendingChanges pendingOf(const QString& path)
{
    QMutexLocker lock(&pendingMutex);
    return pendingByFile.value(fileKey(path));
}

void keepPending(const QString& path, const SettingsChange& change)
{
    QMutexLocker lock(&pendingMutex);
    pendingByFile[fileKey(path)].append(PendingChange{++changesMade, change});
}

// Changes kept meanwhile, by a save that is still waiting for the lock, stay.
void dropWritten(const QString& path, const PendingChanges& written)
{
    QMutexLocker lock(&pendingMutex);
    const auto file = pendingByFile.find(fileKey(path));
    if (file == pendingByFile.end() || written.isEmpty())
        return;
    const quint64 last = written.last().number;
    file->erase(std::remove_if(file->begin(), file->end(), [last](const PendingChange& kept) { return kept.number <= last; }),
                file->end());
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

// The contents of the settings file at path, or the system's error number.
struct Contents {
    QByteArray bytes;
    int error = 0;
    bool exists = true;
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
        return Contents{{}, 0, false};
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
    if (!read)
        return Contents{{}, errno != 0 ? errno : EFBIG}; // no call failed: its size refused it
    return Contents{QByteArray::fromStdString(*read), 0};
}

// Whether QSettings reads the line of an INI file as a key, a group or a comment; a line that is none of them
// makes it report the file as one it could not read, and drop the line when it writes the file.
bool readableLine(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    return text.isEmpty() || text.startsWith(';') || text.contains('=') || (text.startsWith('[') && text.contains(']'));
}

// The cause, for the user, of a file QSettings could not read: the first line it could not, with its number.
QString unreadableCause(const QByteArray& bytes)
{
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (readableLine(lines.at(i)))
            continue;
        QString shown = QString::fromUtf8(lines.at(i)).trimmed();
        if (shown.size() > shownLineLength)
            shown = shown.left(shownLineLength) + QStringLiteral("…");
        return QStringLiteral("第 %1 行“%2”无法识别，文件保持原样（每行应是“名称=值”、“[分组]”或以“;”开头的注释）")
            .arg(i + 1)
            .arg(shown);
    }
    return QStringLiteral("其中有无法识别的内容，文件保持原样");
}

// A file of one change beside the settings file, named as every save names its temporary files, removed when the
// change ends.
class WorkingFile {
public:
    explicit WorkingFile(const QString& path)
    {
        std::string name;
        const int fd = orv::files::createSaveFile(encoded(path), name);
        error = errno;
        if (fd < 0)
            return;
        ::close(fd);
        made = QFile::decodeName(name.c_str());
    }
    ~WorkingFile()
    {
        if (!made.isEmpty())
            ::unlink(encoded(made).c_str()); // a rename may have taken it away
    }
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    QString made; // empty when it could not be made
    int error = 0;
};

// The system's error number of a write of bytes to the file at path; 0 when written.
int writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return errno;
    const bool whole = file.write(bytes) == bytes.size() && file.flush();
    const int error = errno;
    return whole ? 0 : error;
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? std::optional(bytes) : std::nullopt;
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

// The first key whose value in read is not the one in set, or that only one of them has; empty when none.
QString firstDifference(const QSettings& set, const QSettings& read)
{
    const QStringList keys = set.allKeys();
    for (const QString& key : keys) {
        if (!read.contains(key) || !sameAsSet(set.value(key), read.value(key)))
            return key;
    }
    const QStringList readKeys = read.allKeys();
    for (const QString& key : readKeys) {
        if (!set.contains(key))
            return key;
    }
    return QString();
}

void runChanges(QSettings& settings, const PendingChanges& changes)
{
    for (const PendingChange& pending : changes) {
        pending.change(settings);
        while (!settings.group().isEmpty())
            settings.endGroup(); // a change may leave its group open; the next starts at the top
    }
}

// QSettings in this process keeps what it read of a file and reads it again only when the file's size or its
// time, to the millisecond, changed: each version of the file gets a later time than the one it replaced.
void stampLaterThan(const QString& path, const QDateTime& replaced)
{
    QFile file(path);
    if (replaced.isValid() && QFileInfo(path).lastModified() <= replaced && file.open(QIODevice::ReadOnly))
        file.setFileTime(replaced.addMSecs(1), QFileDevice::FileModificationTime);
}

// A failed step, for the user by the system's cause when it gave one, else by what failed.
SaveResult stepFailed(const QString& path, const QString& step, int error)
{
    return saveFailed(path, error == 0 ? step : systemCause(error), error == 0 ? QString() : step, error);
}

// Runs the pending changes on the file's contents and writes the outcome in place of the file at `file`.
SaveResult writeChanges(const QString& path, const QString& file, const Contents& contents,
                        const PendingChanges& changes)
{
    const WorkingFile written(file);
    const WorkingFile reread(file);
    if (written.made.isEmpty() || reread.made.isEmpty())
        return stepFailed(path, QStringLiteral("无法在它旁边建立临时文件"),
                          written.made.isEmpty() ? written.error : reread.error);
    if (const int error = writeAll(written.made, contents.bytes))
        return stepFailed(path, QStringLiteral("无法在它旁边复制原有内容"), error);
    QSettings settings(written.made, QSettings::IniFormat);
    settings.allKeys(); // read whole: the copy tells whether it could be
    if (settings.status() == QSettings::FormatError)
        return saveFailed(path, unreadableCause(contents.bytes));
    runChanges(settings, changes);
    settings.sync();
    // QSettings tells no cause, and the system's last error may be any call's of its own that failed harmlessly.
    if (settings.status() != QSettings::NoError)
        return saveFailed(path, QStringLiteral("新内容无法写入"));
    // QSettings keeps what it last wrote to a file and believes it while the file's size and time match; under
    // another name the file is read afresh.
    if (::rename(encoded(written.made).c_str(), encoded(reread.made).c_str()) != 0)
        return stepFailed(path, QStringLiteral("新内容无法写入"), errno);
    const std::optional<QByteArray> bytes = readAll(reread.made);
    if (!bytes)
        return saveFailed(path, QStringLiteral("新内容无法读回"));
    if (!contents.exists && bytes->isEmpty())
        return SaveResult{}; // no file, and nothing set: nothing to write
    // Every line QSettings writes ends with a line break; a file cut inside its last line may still read the same.
    const QString difference = bytes->isEmpty() || bytes->endsWith('\n')
                                   ? firstDifference(settings, QSettings(reread.made, QSettings::IniFormat))
                                   : QStringLiteral("its last line");
    if (!difference.isEmpty())
        return saveFailed(path, QStringLiteral("新内容未能完整写到磁盘上"),
                          QStringLiteral("read back, %1 differs").arg(difference));
    const QDateTime replaced = QFileInfo(file).lastModified();
    SaveResult saved = saveWholeFile(file, *bytes, keptPermissions(file));
    if (saved)
        stampLaterThan(file, replaced);
    saved.path = path; // a link's name, where the user keeps it
    return saved;
}

} // namespace

SaveResult changeSettings(const QString& path, const SettingsChange& change, int waitMs)
{
    if (change)
        keepPending(path, change);
    else if (!hasPendingSettingsChanges(path))
        return SaveResult{};
    // The lock of the file written: processes reaching it through links of different names take the same one.
    const QString file = savedFileOf(path);
    const SaveLock lock(file, waitMs);
    if (!lock.held()) {
        SaveResult failed = lock.failure();
        failed.path = path;
        return failed;
    }
    // Taken under the lock: a change kept while it was waited for is written too.
    const PendingChanges changes = pendingOf(path);
    if (changes.isEmpty())
        return SaveResult{};
    const Contents contents = contentsOf(file);
    if (contents.error != 0)
        return stepFailed(path, QStringLiteral("无法读取原有内容"), contents.error);
    const SaveResult saved = writeChanges(path, file, contents, changes);
    if (saved)
        dropWritten(path, changes);
    return saved;
}

void keepSettingsChange(const QString& path, const SettingsChange& change)
{
    keepPending(path, change);
}

bool hasPendingSettingsChanges(const QString& path)
{
    return !pendingOf(path).isEmpty();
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
