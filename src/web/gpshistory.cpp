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
#include <QTextCodec>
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

// A line of the file as it stands there, with its line end, and the record it holds: none for a line the client
// does not take (fewer fields, a note of the user's), which stays as written.
struct FileLine {
    QByteArray bytes;
    std::optional<GpsRecord> record;
};

// Texts in the system's 8-bit code page, as a text stream reads and writes them by default.
QTextCodec* fileCodec()
{
    return QTextCodec::codecForLocale();
}

QVector<FileLine> linesOf(const QByteArray& bytes)
{
    QVector<FileLine> lines;
    for (int start = 0; start < bytes.size();) {
        const int end = bytes.indexOf('\n', start);
        const int next = end < 0 ? bytes.size() : end + 1;
        QByteArray text = bytes.mid(start, (end < 0 ? bytes.size() : end) - start);
        if (text.endsWith('\r'))
            text.chop(1);
        lines.append(FileLine{bytes.mid(start, next - start), recordOf(fileCodec()->toUnicode(text))});
        start = next;
    }
    return lines;
}

QByteArray bytesIn(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QVector<GpsRecord> recordsOf(const QVector<FileLine>& lines)
{
    QVector<GpsRecord> records;
    for (const FileLine& line : lines) {
        if (line.record)
            records.append(*line.record);
    }
    return records;
}

QVector<GpsRecord> recordsIn(const QString& path)
{
    return recordsOf(linesOf(bytesIn(path)));
}

// The newest 100 of them.
QVector<GpsRecord> joined(QVector<GpsRecord> records, const QVector<GpsRecord>& added)
{
    records += added;
    records.remove(0, qMax(0, records.size() - GpsHistory::maxRecords));
    return records;
}

// The file's lines with the records added after them (each line ended as the file's first is), and the oldest
// records past 100 taken out; every other line as it stands.
QVector<FileLine> withRecords(const QByteArray& bytes, const QVector<GpsRecord>& added)
{
    QVector<FileLine> lines = linesOf(bytes);
    const int firstEnd = bytes.indexOf('\n');
    const QByteArray lineEnd = firstEnd > 0 && bytes[firstEnd - 1] == '\r' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    if (!added.isEmpty() && !lines.isEmpty() && !lines.last().bytes.endsWith('\n'))
        lines.last().bytes += lineEnd;
    for (const GpsRecord& record : added)
        lines.append(FileLine{fileCodec()->fromUnicode(lineOf(record)) + lineEnd, record});
    int over = int(recordsOf(lines).size()) - GpsHistory::maxRecords;
    for (auto line = lines.begin(); over > 0;) {
        if (line->record) {
            line = lines.erase(line);
            --over;
        } else {
            ++line;
        }
    }
    return lines;
}

// Under the file's lock: the records still to be saved after those the file holds now, written in its place; on
// success, what the file holds then goes to `written`.
SaveResult writeUnsaved(const QString& path, QVector<GpsRecord>& written)
{
    const QVector<GpsRecord> unsaved = unsavedOf(path);
    const QVector<FileLine> lines = withRecords(bytesIn(path), unsaved);
    QByteArray bytes;
    for (const FileLine& line : lines)
        bytes += line.bytes;
    const SaveResult saved = saveWholeFile(path, bytes, keptPermissions(path));
    if (saved) {
        written = recordsOf(lines);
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
