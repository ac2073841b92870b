/*
 * Checks the location messages of the map page and builds that page's text from its settings. A
 * message becomes a GpsLocation only when both coordinates pass coordinate(). On the other side,
 * mapLibrarySetting reads the library's address and key, and mapPageHtml fills them in only if
 * usable() accepts them.
 */
#include "gpslocation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>

namespace {

const QString defaultMapScript = QStringLiteral("https://map.orvanta.invalid/api?v=2.0");

// The limit itself is allowed: with 180, the number 180 passes and 180.5 does not. A number sent
// as text is refused too.
std::optional<double> coordinate(const QJsonObject& object, const QString& name, double limit)
{
    const QJsonValue value = object.value(name);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // A comparison with NaN is false, so the limit alone would let NaN through.
    if (!std::isfinite(number) || std::fabs(number) > limit)
        return std::nullopt;
    return number;
}

// A variable that is set but empty counts as not set. The fallback serves only when the key is
// absent from the file, which is looked up in the current directory.
QString fromSettingOrEnvironment(const char* variable, const QString& key, const QString& fallback)
{
    const QString environment = qEnvironmentVariable(variable);
    if (!environment.isEmpty())
        return environment;
    return QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).value(key, fallback).toString();
}

} // namespace

QString GpsLocation::address() const
{
    return province + city + district + street + streetNumber;
}

std::optional<GpsLocation> parseGpsLocation(const QString& message)
{
    // Text that is not a JSON object gives an empty object here, which then fails for want of
    // coordinates.
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const std::optional<double> lng = coordinate(object, QStringLiteral("lng"), 180);
    const std::optional<double> lat = coordinate(object, QStringLiteral("lat"), 90);
    if (!lng || !lat)
        return std::nullopt;
    // A missing or non-text part reads as empty and does not make the location invalid.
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
    // The host goes into the page's security policy, so spaces, quotes and semicolons must not get
    // in. An IPv6 address fails as well, because of its colons.
    static const QRegularExpression plainHost(QStringLiteral("^[A-Za-z0-9.-]+$"));
    return script.isValid() && script.scheme() == QLatin1String("https") && plainHost.match(script.host()).hasMatch()
           && !key.isEmpty();
}

QString MapLibrary::origin() const
{
    // QUrl gives -1 when the address names no port; 8443 would add ":8443".
    const QString port = script.port() > 0 ? QStringLiteral(":") + QString::number(script.port()) : QString();
    return QStringLiteral("https://") + script.host() + port;
}

MapLibrary mapLibrarySetting()
{
    MapLibrary library;
    library.script = QUrl(fromSettingOrEnvironment("ORVANTA_MAP_URL", QStringLiteral("mapScriptUrl"), defaultMapScript));
    library.key = fromSettingOrEnvironment("ORVANTA_MAP_KEY", QStringLiteral("mapKey"), QString());
    return library;
}

QUrl mapPageAddress()
{
    return QUrl(QStringLiteral("qrc:/resource/gpsweb/gpsindex.html"));
}

QString mapPageHtml(const QString& page, const MapPageSettings& settings)
{
    const bool withLibrary = settings.library.usable();
    QJsonObject values{{QStringLiteral("port"), settings.port}, {QStringLiteral("pageKey"), settings.pageKey}};
    if (withLibrary) {
        values.insert(QStringLiteral("map"), settings.library.script.toString(QUrl::FullyEncoded));
        values.insert(QStringLiteral("key"), settings.library.key);
    }
    QString html = page;
    html.replace(QLatin1String("{{MAP}}"), withLibrary ? settings.library.origin() : QString());
    html.replace(QLatin1String("{{SERVER}}"),
                 settings.port ? QStringLiteral("ws://127.0.0.1:") + QString::number(settings.port) : QString());
    // Last, so that nothing of the settings is taken for a placeholder.
    const QString json = QString::fromUtf8(QJsonDocument(values).toJson(QJsonDocument::Compact));
    // Escaping turns the quotes of the JSON into entities, so that it can stand in an attribute of
    // the page.
    return html.replace(QLatin1String("{{SETTINGS}}"), json.toHtmlEscaped());
}
