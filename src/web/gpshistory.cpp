#include "gpshistory.h"

#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStringList>
#include <QTextStream>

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
        const SaveLock lock(path, saveLockWaitMs);
        saved = lock.held() ? writeUnsaved() : lock.failure();
    }
    list = joined(stored, unsavedOf(path));
    return saved;
}

SaveResult GpsHistory::writeUnsaved()
{
    const QVector<GpsRecord> now = recordsIn(path);
    const QVector<GpsRecord> unsaved = unsavedOf(path);
    const QVector<GpsRecord> records = joined(now, unsaved);
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    for (const GpsRecord& kept : records)
        stream << lineOf(kept) << '\n';
    stream.flush();
    const SaveResult saved = saveWholeFile(path, bytes, keptPermissions(path));
    if (saved) {
        stored = records;
        dropSaved(path, unsaved.size());
    }
    return saved;
}
