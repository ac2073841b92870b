#include "settingsfile.h"

#include "rawfiles.h"
#include "systemcause.h"
#include "wholefile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <optional>

#include <unistd.h>

namespace {

// Another process's change of the same file takes a few milliseconds: this is only reached by one that hangs.
constexpr int lockWaitMs = 5000;

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString lockNameOf(const QString& path)
{
    return path + QStringLiteral(".lock"); // the lock QSettings takes to write the file
}

// The cause, for the user, of a change that could not take its lock.
QString lockCause(const QString& lockName, int error)
{
    const QString name = QFileInfo(lockName).fileName();
    if (error == EWOULDBLOCK)
        return QStringLiteral("另一个程序正在保存它，锁文件“%1”一直未释放").arg(name);
    return QStringLiteral("无法使用锁文件“%1”（%2）").arg(name, systemCause(error));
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

// Copies the file at from (nothing when there is none) into the file at to; the system's error number, 0 when
// copied.
int copyFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.exists())
        return 0;
    if (!source.open(QIODevice::ReadOnly))
        return errno;
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return errno;
    QFile copy(to);
    if (!copy.open(QIODevice::WriteOnly))
        return errno;
    const bool whole = copy.write(bytes) == bytes.size() && copy.flush();
    const int error = errno;
    copy.close();
    return whole && copy.error() == QFileDevice::NoError ? 0 : error;
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? std::optional(bytes) : std::nullopt;
}

// The cause of a failed step for the user: the system's, or what failed when it gave none.
QString stepCause(const QString& step, int error)
{
    return error == 0 ? step : systemCause(error);
}

// QSettings in this process keeps what it read of a file and reads it again only when the file's size or its
// time, to the millisecond, changed: each version of the file gets a later time than the one it replaced.
void stampLaterThan(const QString& path, const QDateTime& replaced)
{
    QFile file(path);
    if (replaced.isValid() && QFileInfo(path).lastModified() <= replaced && file.open(QIODevice::ReadOnly))
        file.setFileTime(replaced.addMSecs(1), QFileDevice::FileModificationTime);
}

} // namespace

SaveResult changeSettings(const QString& path, const std::function<void(QSettings&)>& change)
{
    const QString lockName = lockNameOf(path);
    const orv::files::LockFile lock(encoded(lockName), lockWaitMs);
    if (!lock.held())
        return saveFailed(path, lockCause(lockName, lock.error()));
    const bool existed = QFileInfo::exists(path);
    const WorkingFile written(path);
    const WorkingFile reread(path);
    if (written.made.isEmpty() || reread.made.isEmpty()) {
        const int error = written.made.isEmpty() ? written.error : reread.error;
        return saveFailed(path, stepCause(QStringLiteral("无法在它旁边建立临时文件"), error));
    }
    if (const int error = copyFile(path, written.made))
        return saveFailed(path, stepCause(QStringLiteral("无法复制原有内容"), error));
    QSettings settings(written.made, QSettings::IniFormat);
    change(settings);
    while (!settings.group().isEmpty())
        settings.endGroup(); // a change may leave its group open; the check below reads the whole file
    errno = 0;
    settings.sync();
    // QSettings tells no cause; the system's last error is the write's that failed.
    if (settings.status() != QSettings::NoError)
        return saveFailed(path, stepCause(QStringLiteral("新内容无法写入"), errno));
    // QSettings keeps what it last wrote to a file and believes it while the file's size and time match; under
    // another name the file is read afresh.
    if (::rename(encoded(written.made).c_str(), encoded(reread.made).c_str()) != 0)
        return saveFailed(path, stepCause(QStringLiteral("新内容无法写入"), errno));
    const std::optional<QByteArray> bytes = readAll(reread.made);
    if (!bytes)
        return saveFailed(path, stepCause(QStringLiteral("新内容无法读回"), errno));
    if (!existed && bytes->isEmpty())
        return SaveResult{}; // no file and nothing set: nothing to write
    // Every line QSettings writes ends with a line break; a file cut inside its last line may still read the same.
    const QString difference = bytes->isEmpty() || bytes->endsWith('\n')
                                   ? firstDifference(settings, QSettings(reread.made, QSettings::IniFormat))
                                   : QStringLiteral("its last line");
    if (!difference.isEmpty())
        return saveFailed(path, QStringLiteral("新内容未能完整写到磁盘上"),
                          QStringLiteral("read back, %1 differs").arg(difference));
    const QDateTime replaced = QFileInfo(path).lastModified();
    const SaveResult saved = saveWholeFile(path, *bytes, keptPermissions(path));
    if (saved)
        stampLaterThan(path, replaced);
    return saved;
}

void removeInterruptedChanges(const QString& path)
{
    const QFileInfo lockFile(lockNameOf(path));
    // An empty lock file is one a killed change left; its next lock removes it.
    const bool lockLeft = lockFile.isFile() && !lockFile.isSymLink() && lockFile.size() == 0;
    if (interruptedSaves(path).isEmpty() && !lockLeft)
        return; // no lock file made and removed again at every start
    const orv::files::LockFile lock(encoded(lockFile.filePath()), lockWaitMs);
    if (lock.held())
        removeLeftovers(interruptedSaves(path));
    else
        qWarning().noquote() << QStringLiteral("Cannot remove what changes of %1 left: %2")
                                    .arg(path, lockCause(lockFile.filePath(), lock.error()));
}
