/*
 * Carries whole-file saves between Qt's types and the byte strings and mode bits that orv::files
 * works with. saveWholeFile checks the old file, converts path, data and permissions, and sends
 * failures through saveFailed. A caller that rewrites a file can take its permissions from
 * keptPermissions first. leftoversBeside finds what killed saves left by the shape of the name,
 * and its list suits removeLeftovers. The functions share no state.
 */
#include "wholefile.h"

#include "rawfiles.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Qt's owner, group and other flags hold three bits each, at bits 12, 4 and 0.
unsigned modeOf(QFileDevice::Permissions permissions)
{
    // 0x6644 becomes 0644: 6, 4 and 4 are taken from bits 12, 4 and 0. The "user" flags at bit 8
    // have no place in a mode and drop out.
    const unsigned flags = unsigned(permissions);
    return ((flags >> 12) & 7u) << 6 | ((flags >> 4) & 7u) << 3 | (flags & 7u);
}

QFileDevice::Permissions permissionsOf(unsigned mode)
{
    // The way back leaves the user flags clear: 0644 becomes 0x6044.
    return QFileDevice::Permissions(int((mode >> 6 & 7u) << 12 | (mode >> 3 & 7u) << 4 | (mode & 7u)));
}

// Read where the system shows it: setting the mask to learn it would change it for every thread meanwhile.
unsigned processUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            bool ok = false;
            // The value is octal, so "0022" reads as 18. On other lines ok stays false and the
            // search goes on.
            const unsigned mask = line.startsWith("Umask:") ? line.mid(6).trimmed().toUInt(&ok, 8) : 0;
            if (ok)
                return mask;
        }
    }
    return 077; // unknown: the strictest
}

// The characters mkstemp and QTemporaryDir put in place of the six X.
bool isTemporaryLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isLeftover(const orv::files::FolderEntry& entry, const std::string& prefix, Leftover kind)
{
    const orv::files::Kind made = kind == Leftover::File ? orv::files::Kind::File : orv::files::Kind::Folder;
    // With the prefix "set.ini." the name "set.ini.aB3xYz" fits, while "set.ini.old" is too short.
    if (entry.name.size() != prefix.size() + 6 || entry.name.compare(0, prefix.size(), prefix) != 0
        || (entry.kind != made && entry.kind != orv::files::Kind::Link))
        return false;
    const std::string drawn = entry.name.substr(prefix.size());
    return std::all_of(drawn.begin(), drawn.end(), isTemporaryLetter);
}

} // namespace

bool saveFailed(const QString& path, const QString& reason)
{
    qWarning().noquote() << QStringLiteral("Cannot save %1: %2").arg(path, reason);
    return false;
}

bool saveWholeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions)
{
    // Read-only is what the file's owner marked it, which the system lets root write all the same.
    const QFileInfo existing(path);
    // Root passes isWritable, so the owner's write flag is asked for separately. A path with no
    // file skips both checks.
    if (existing.exists() && (!existing.isWritable() || !existing.permission(QFileDevice::WriteOwner)))
        return saveFailed(path, QStringLiteral("the file may not be written"));
    std::string error;
    if (!orv::files::saveWhole(QFile::encodeName(path).toStdString(), data.toStdString(), modeOf(permissions),
                               &error))
        return saveFailed(path, QString::fromLocal8Bit(error.c_str()));
    return true;
}

QFileDevice::Permissions keptPermissions(const QString& path)
{
    struct stat info {};
    // stat follows links, so a link yields the permissions of its target; the mask drops the file
    // type and the set-id bits.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return permissionsOf(unsigned(info.st_mode) & 0777u);
    // A umask of 022 gives 0644, the fallback 077 gives 0600.
    return permissionsOf(0666u & ~processUmask());
}

QStringList leftoversBeside(const QString& path, const QString& infix, Leftover kind)
{
    const QFileInfo file(path);
    const std::string folder = QFile::encodeName(file.path()).toStdString();
    const std::string prefix = QFile::encodeName(file.fileName() + infix).toStdString();
    QStringList found;
    // A folder that gives no listing counts as empty, so the caller gets an empty list and no
    // error.
    for (const orv::files::FolderEntry& entry : orv::files::listFolder(folder).value_or(
             std::vector<orv::files::FolderEntry>())) {
        if (isLeftover(entry, prefix, kind))
            found << QFile::decodeName(QByteArray::fromStdString(folder + '/' + entry.name));
    }
    return found;
}

QStringList interruptedSaves(const QString& path)
{
    return leftoversBeside(path, QStringLiteral("."), Leftover::File); // as orv::files::saveWhole names them
}

void removeLeftovers(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (orv::files::removeTree(QFile::encodeName(path).toStdString()))
            qInfo().noquote() << QStringLiteral("Removed %1, left by a save that did not end").arg(path);
        else
            qWarning().noquote() << QStringLiteral("Cannot remove %1, left by a save that did not end").arg(path);
    }
}
