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

    // Only an https address with a key is worth loading; otherwise the page offers its own picker.
    bool usable() const;
};
MapLibrary mapLibrarySetting();

// The map page's address: the local WebSocket server's port, and the map library when it is usable.
QUrl gpsPageAddress(quint16 port, const MapLibrary& library);
