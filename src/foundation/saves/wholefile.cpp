#include "wholefile.h"

#include "rawfiles.h"
#include "systemcause.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Qt's owner, group and other flags hold three bits each, at bits 12, 4 and 0.
unsigned modeOf(QFileDevice::Permissions permissions)
{
    const unsigned flags = unsigned(permissions);
    return ((flags >> 12) & 7u) << 6 | ((flags >> 4) & 7u) << 3 | (flags & 7u);
}

QFileDevice::Permissions permissionsOf(unsigned mode)
{
    return QFileDevice::Permissions(int((mode >> 6 & 7u) << 12 | (mode >> 3 & 7u) << 4 | (mode & 7u)));
}

// Read where the system shows it: setting the mask to learn it would change it for every thread meanwhile.
unsigned processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            bool ok = false;
            const unsigned mask = line.startsWith("Umask:") ? line.mid(6).trimmed().toUInt(&ok, 8) : 0;
            if (ok)
                return mask;
        }
    }
    return 077; // unknown: the strictest
}

// The characters mkstemp and QTemporaryFile put in place of the six X.
bool isTemporaryLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDrawn(const std::string& text)
{
    return text.size() == 6 && std::all_of(text.begin(), text.end(), isTemporaryLetter);
}

// "<prefix>" and six letters or digits, then nothing, ".lock", or "." and six letters or digits.
bool isSaveName(const std::string& name, const std::string& prefix)
{
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 6
        || !isDrawn(name.substr(prefix.size(), 6)))
        return false;
    const std::string rest = name.substr(prefix.size() + 6);
    return rest.empty() || rest == ".lock" || (rest.size() == 7 && rest[0] == '.' && isDrawn(rest.substr(1)));
}

} // namespace

QString SaveResult::message() const
{
    if (saved)
        return notice;
    return QStringLiteral("无法保存“%1”：%2。")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), cause);
}

SaveResult saveFailed(const QString& path, const QString& cause, const QString& detail, int error)
{
    qWarning().noquote() << QStringLiteral("Cannot save %1: %2").arg(path, cause)
                                + (detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
    return SaveResult{false, path, cause, error};
}

SaveResult saveWholeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    const QByteArray name = QFile::encodeName(path);
    // Read-only is what the file's owner marked it, which the system lets root write all the same.
    const QFileInfo existing(path);
    if (existing.exists() && !existing.permission(QFileDevice::WriteOwner))
        return saveFailed(path, QStringLiteral("文件被设为只读"));
    // The system's own answer names the cause: a disk mounted read-only is no question of rights.
    if (existing.exists() && ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        return saveFailed(path, systemCause(error), QString::fromLocal8Bit(std::strerror(error)), error);
    }
    std::string error;
    int code = 0;
    bool replaced = false;
    if (orv::files::saveWhole(name.toStdString(), data.toStdString(), modeOf(permissions), &error, &code, &replaced))
        return SaveResult{true, path, QString()};
    if (!replaced)
        return saveFailed(path, systemCause(code), QString::fromLocal8Bit(error.c_str()), code);
    // The new contents are in place and read back as they are; only a power cut before the system writes the
    // folder's entry could still bring the old ones back. Saving again would not make that surer.
    qWarning().noquote() << QStringLiteral("Saved %1, but %2").arg(path, QString::fromLocal8Bit(error.c_str()));
    return SaveResult{true, path, QString()};
}

SaveLock::SaveLock(const QString& path, int waitMs)
    : path(path)
    , waitMs(waitMs)
    , lock(QFile::encodeName(nameOf(path)).toStdString(), waitMs)
{
}

QString SaveLock::nameOf(const QString& path)
{
    return path + QStringLiteral(".lock");
}

QString SaveLock::cause() const
{
    const QString name = QFileInfo(nameOf(path)).fileName();
    if (lock.error() == EWOULDBLOCK)
        return QStringLiteral("另一个程序正在保存它，锁文件“%1”一直未释放").arg(name);
    return QStringLiteral("无法使用锁文件“%1”（%2）").arg(name, systemCause(lock.error()));
}

SaveResult SaveLock::failure() const
{
    if (lock.error() == EWOULDBLOCK && waitMs == 0)
        return SaveResult{false, path, cause(), lock.error()};
    return saveFailed(path, cause(), QString(), lock.error());
}

QFileDevice::Permissions keptPermissions(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return permissionsOf(unsigned(info.st_mode) & 0777u);
    return permissionsOf(0666u & ~processUmask());
}

QStringList interruptedSaves(const QString& path)
{
    const QFileInfo file(path);
    const std::string folder = QFile::encodeName(file.path()).toStdString();
    const std::string prefix = QFile::encodeName(file.fileName()).toStdString() + orv::files::saveMarker;
    QStringList found;
    for (const orv::files::FolderEntry& entry : orv::files::listFolder(folder).value_or(
             std::vector<orv::files::FolderEntry>())) {
        if (entry.kind == orv::files::Kind::File && isSaveName(entry.name, prefix))
            found << QFile::decodeName(QByteArray::fromStdString(folder + '/' + entry.name));
    }
    return found;
}

void removeLeftovers(const QStringList& paths)
{
    for (const QString& path : paths) {
        // unlink: what was put there since, were it a folder, stays whole.
        if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
            qInfo().noquote() << QStringLiteral("Removed %1, left by a save that did not end").arg(path);
        else
            qWarning().noquote() << QStringLiteral("Cannot remove %1, left by a save that did not end").arg(path);
    }
}
