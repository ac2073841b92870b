#pragma once
// The location the map page picked, read from its message (the JSON object text the local WebSocket server
// unwraps), and the settings of the outside map library the page may load. No widgets.

#include <QString>
#include <QUrl>

#include <optional>

struct GpsLocation {
    QString type;
    double lng = 0;
    double lat = 0;
    QString province;
    QString city;
    QString district;
    QString street;
    QString streetNumber;

    // The address parts joined without separators, as the dialog shows and records it.
    QString address() const;
};

// The location of `message`; nullopt unless it is a JSON object whose "lng" and "lat" are numbers within
// -180..180 and -90..90 (a missing or text member would otherwise read as 0/0, a point in the sea).
std::optional<GpsLocation> parseGpsLocation(const QString& message);

// The outside map library: its script address (https only) and key, from "set.ini" ("mapScriptUrl",
// "mapKey"), ORVANTA_MAP_URL and ORVANTA_MAP_KEY overriding them. The key is empty by default.
struct MapLibrary {
    QUrl script;
    QString key;

    // Only an https address of a plain host name (or address), with a key, is worth loading; otherwise the page
    // offers its own picker.
    bool usable() const;
    // "https://host[:port]" of the script.
    QString origin() const;
};
MapLibrary mapLibrarySetting();

// What the client hands the map page: the local WebSocket server's port (0 while it does not listen), the key
// that makes the page one of the client's own there, and the map library.
struct MapPageSettings {
    quint16 port = 0;
    QString pageKey;
    MapLibrary library;
};

// The address the map page is shown under: its page in the resources, with no query, since the page takes
// nothing from its own address.
QUrl mapPageAddress();

// The map page: `page`, the resource page's text, with the settings filled into its placeholders: the map
// library's origin as the only outside source of its security policy ({{MAP}}; none when the library is not
// usable), the server's exact address as the only socket it may open ({{SERVER}}), and the settings as JSON
// text in its "orvanta-map" meta element ({{SETTINGS}}).
QString mapPageHtml(const QString& page, const MapPageSettings& settings);
