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

void GpsHistory::append(const GpsRecord& record)
{
    list.append(record);
}

bool GpsHistory::save()
{
    const int first = qMax(0, list.size() - maxRecords);
    QByteArray bytes;
    QTextStream stream(&bytes, QIODevice::WriteOnly);
    for (int i = first; i < list.size(); ++i)
        stream << lineOf(list.at(i)) << '\n';
    stream.flush();
    if (!saveWholeFile(path, bytes, keptPermissions(path)))
        return false;
    list.remove(0, first);
    return true;
}
