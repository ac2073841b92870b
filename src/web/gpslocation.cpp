#include "gpslocation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>

namespace {

const QString defaultMapScript = QStringLiteral("https://map.orvanta.invalid/api?v=2.0");

std::optional<double> coordinate(const QJsonObject& object, const QString& name, double limit)
{
    const QJsonValue value = object.value(name);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::fabs(number) > limit)
        return std::nullopt;
    return number;
}

QString fromSettingOrEnvironment(const char* variable, const QString& key, const QString& fallback)
{
    const QString environment = qEnvironmentVariable(variable);
    if (!environment.isEmpty())
        return environment;
    return QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).value(key, fallback).toString();
}

QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QString GpsLocation::address() const
{
    return province + city + district + street + streetNumber;
}

std::optional<GpsLocation> parseGpsLocation(const QString& message)
{
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const std::optional<double> lng = coordinate(object, QStringLiteral("lng"), 180);
    const std::optional<double> lat = coordinate(object, QStringLiteral("lat"), 90);
    if (!lng || !lat)
        return std::nullopt;
    const auto text = [&object](const char* name) { return object.value(QLatin1String(name)).toString(); };
    GpsLocation location;
    location.type = text("type");
    location.lng = *lng;
    location.lat = *lat;
    location.province = text("province");
    location.city = text("city");
    location.district = text("district");
    location.street = text("street");
    location.streetNumber = text("streetNumber");
    return location;
}

bool MapLibrary::usable() const
{
    return script.isValid() && script.scheme() == QLatin1String("https") && !script.host().isEmpty()
           && !key.isEmpty();
}

MapLibrary mapLibrarySetting()
{
    MapLibrary library;
    library.script = QUrl(fromSettingOrEnvironment("ORVANTA_MAP_URL", QStringLiteral("mapScriptUrl"), defaultMapScript));
    library.key = fromSettingOrEnvironment("ORVANTA_MAP_KEY", QStringLiteral("mapKey"), QString());
    return library;
}

QUrl gpsPageAddress(quint16 port, const MapLibrary& library)
{
    QUrl address(QStringLiteral("qrc:/resource/gpsweb/gpsindex.html"));
    QString query = QStringLiteral("port=") + QString::number(port);
    if (library.usable()) {
        // Fully encoded, so "&" or "#" in either stays inside its own item.
        query += QStringLiteral("&map=") + encoded(library.script.toString(QUrl::FullyEncoded))
                 + QStringLiteral("&key=") + encoded(library.key);
    }
    address.setQuery(query);
    return address;
}
