#include "gpshistory.h"

#include "wholefile.h"

#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <optional>
#include <utility>

namespace {

const QChar separator = QLatin1Char(',');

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

} // namespace

GpsHistory::GpsHistory(QString path) : path(std::move(path)) {}

void GpsHistory::read()
{
    list.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        if (const std::optional<GpsRecord> record = recordOf(stream.readLine()))
            list.append(*record);
    }
}

SaveResult GpsHistory::add(const GpsRecord& record)
{
    QVector<GpsRecord> added = list;
    added.append(record);
    added.remove(0, qMax(0, added.size() - maxRecords));
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    for (const GpsRecord& kept : qAsConst(added))
        stream << lineOf(kept) << '\n';
    stream.flush();
    const SaveResult saved = saveWholeFile(path, bytes, keptPermissions(path));
    if (saved)
        list = added;
    return saved;
}
