#include "gpshistory.h"

#include "savenotices.h"
#include "unsavedchanges.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QTextStream>
#include <QThreadPool>

#include <cerrno>
#include <optional>
#include <utility>

namespace {

const QChar separator = QLatin1Char(',');

// The records not saved yet, by the file's absolute path: the dialog that added one may be gone.
QMutex unsavedMutex;
QHash<QString, QVector<GpsRecord>> unsavedByFile;

QString fileKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QVector<GpsRecord> unsavedOf(const QString& path)
{
    QMutexLocker lock(&unsavedMutex);
    return unsavedByFile.value(fileKey(path));
}

void keepUnsaved(const QString& path, const GpsRecord& record)
{
    QMutexLocker lock(&unsavedMutex);
    unsavedByFile[fileKey(path)].append(record);
}

// Records added meanwhile, by a save still waiting for the lock, stay.
void dropSaved(const QString& path, int count)
{
    QMutexLocker lock(&unsavedMutex);
    QVector<GpsRecord>& unsaved = unsavedByFile[fileKey(path)];
    unsaved.remove(0, qMin(count, unsaved.size()));
    if (unsaved.isEmpty())
        unsavedByFile.remove(fileKey(path));
}

std::optional<GpsRecord> recordOf(const QString& line)
{
    const QStringList fields = line.split(separator);
    if (fields.size() < 4)
        return std::nullopt;
    return GpsRecord{fields.first(), fields.at(1), fields.mid(2, fields.size() - 3).join(separator), fields.last()};
}

QString lineOf(const GpsRecord& record)
{
    return QStringList{record.time, record.phone, record.address, record.status}.join(separator);
}

QVector<GpsRecord> recordsIn(const QString& path)
{
    QVector<GpsRecord> records;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return records;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        if (const std::optional<GpsRecord> record = recordOf(stream.readLine()))
            records.append(*record);
    }
    return records;
}

// The newest 100 of them.
QVector<GpsRecord> joined(QVector<GpsRecord> records, const QVector<GpsRecord>& added)
{
    records += added;
    records.remove(0, qMax(0, records.size() - GpsHistory::maxRecords));
    return records;
}

// Under the file's lock: the records still to be saved after those the file holds now, written in its place; on
// success, what the file holds then goes to `written`.
SaveResult writeUnsaved(const QString& path, QVector<GpsRecord>& written)
{
    const QVector<GpsRecord> unsaved = unsavedOf(path);
    const QVector<GpsRecord> records = joined(recordsIn(path), unsaved);
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    for (const GpsRecord& kept : records)
        stream << lineOf(kept) << '\n';
    stream.flush();
    const SaveResult saved = saveWholeFile(path, bytes, keptPermissions(path));
    if (saved) {
        written = records;
        dropSaved(path, unsaved.size());
    }
    return saved;
}

// The records of every file still to be saved, as the client ends.
QList<SaveResult> saveUnsavedRecords(int lockWaitMs)
{
    const QStringList files = [] {
        QMutexLocker lock(&unsavedMutex);
        return unsavedByFile.keys();
    }();
    QList<SaveResult> results;
    for (const QString& file : files) {
        const SaveLock lock(file, lockWaitMs);
        QVector<GpsRecord> written;
        results << (lock.held() ? writeUnsaved(file, written) : lock.failure());
    }
    return results;
}

const UnsavedChanges unsavedRecords(saveUnsavedRecords);

// Another process holds the file's lock: it is waited for on a worker, never on the window's thread, and the
// records are saved then; the outcome is told.
void saveWhenFree(const QString& path)
{
    QThreadPool::globalInstance()->start([path] {
        const SaveLock lock(path, saveLockWaitMs);
        QVector<GpsRecord> written;
        SaveNotices::report(lock.held() ? writeUnsaved(path, written) : lock.failure());
    });
}

} // namespace

GpsHistory::GpsHistory(QString path) : path(std::move(path)) {}

void GpsHistory::read()
{
    stored = recordsIn(path);
    list = joined(stored, unsavedOf(path));
}

SaveResult GpsHistory::add(const GpsRecord& record)
{
    keepUnsaved(path, record);
    SaveResult saved;
    {
        const SaveLock lock(path, 0);
        saved = lock.held() ? writeUnsaved(path, stored) : lock.failure();
    }
    list = joined(stored, unsavedOf(path));
    if (saved || saved.error != EWOULDBLOCK)
        return saved;
    saveWhenFree(path);
    return SaveResult{}; // told by the save that waits
}
