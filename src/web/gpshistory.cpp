#include "gpshistory.h"

#include <QFile>
#include <QSaveFile>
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

void GpsHistory::append(const GpsRecord& record)
{
    list.append(record);
}

bool GpsHistory::save()
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    if (list.size() > maxRecords)
        list.remove(0, list.size() - maxRecords);
    QTextStream stream(&file);
    for (const GpsRecord& record : qAsConst(list))
        stream << lineOf(record) << '\n';
    stream.flush();
    return stream.status() == QTextStream::Ok && file.commit();
}
