#include "settingsfile.h"

#include "wholefile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>

#include <optional>

namespace {

const QString scratchInfix = QStringLiteral(".scratch-");

QString lockNameOf(const QString& path)
{
    return path + QStringLiteral(".lock"); // the lock QSettings takes to write the file
}

QStringList interruptedChanges(const QString& path)
{
    return leftoversBeside(path, scratchInfix, Leftover::Folder) + interruptedSaves(path);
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

bool copyFile(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.exists())
        return true;
    if (!source.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = source.readAll();
    QFile copy(to);
    if (source.error() != QFileDevice::NoError || !copy.open(QIODevice::WriteOnly))
        return false;
    const bool whole = copy.write(bytes) == bytes.size() && copy.flush();
    copy.close();
    return whole && copy.error() == QFileDevice::NoError;
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? std::optional(bytes) : std::nullopt;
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

bool changeSettings(const QString& path, const std::function<void(QSettings&)>& change)
{
    const QString lockName = lockNameOf(path);
    QLockFile lock(lockName);
    if (!lock.lock())
        return saveFailed(path, QStringLiteral("its lock file %1 could not be made").arg(lockName));
    const QTemporaryDir scratch(path + scratchInfix + QStringLiteral("XXXXXX"));
    const QString written = scratch.filePath(QStringLiteral("written.ini"));
    const QString reread = scratch.filePath(QStringLiteral("reread.ini"));
    if (!scratch.isValid() || !copyFile(path, written))
        return saveFailed(path, QStringLiteral("no copy of it could be made beside it"));
    QSettings settings(written, QSettings::IniFormat);
    change(settings);
    while (!settings.group().isEmpty())
        settings.endGroup(); // a change may leave its group open; the check below reads the whole file
    settings.sync();
    if (settings.status() == QSettings::NoError && !QFile::exists(written))
        return true; // no file and nothing set: nothing to write
    // QSettings keeps what it last wrote to a file and believes it while the file's size and time match; under
    // another name the file is read afresh.
    if (settings.status() != QSettings::NoError || !QFile::rename(written, reread))
        return saveFailed(path, QStringLiteral("its new contents could not be written"));
    const std::optional<QByteArray> bytes = readAll(reread);
    if (!bytes)
        return saveFailed(path, QStringLiteral("its new contents could not be read back"));
    // Every line QSettings writes ends with a line break; a file cut inside its last line may still read the same.
    const QString difference = bytes->isEmpty() || bytes->endsWith('\n')
                                   ? firstDifference(settings, QSettings(reread, QSettings::IniFormat))
                                   : QStringLiteral("its last line");
    if (!difference.isEmpty())
        return saveFailed(path, QStringLiteral("its new contents did not reach the disk whole (%1)").arg(difference));
    const QDateTime replaced = QFileInfo(path).lastModified();
    if (!saveWholeFile(path, *bytes, keptPermissions(path)))
        return false;
    stampLaterThan(path, replaced);
    return true;
}

void removeInterruptedChanges(const QString& path)
{
    if (interruptedChanges(path).isEmpty())
        return; // no lock file made and removed again at every start
    const QString lockName = lockNameOf(path);
    QLockFile lock(lockName); // one the killed change left goes: its process is gone
    if (lock.lock())
        removeLeftovers(interruptedChanges(path));
    else
        qWarning().noquote()
            << QStringLiteral("Cannot remove what changes of %1 left: no lock file %2").arg(path, lockName);
}
