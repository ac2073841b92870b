#pragma once
// The app list as the service sends it inside "data", read by the app panel and the batch app picker.

#include <QList>
#include <QString>

struct AppListItem {
    QString package;
    QString name;
    QString icon; // base64 of a picture file; may be empty or no picture at all
};

// A JSON array of "package|name|icon" strings is read as one (an app name may hold ","); any other text by
// the older rule: one character on each side dropped, items split at ",", fields at "|", the package's first
// character dropped. Items with fewer than three fields are skipped.
QList<AppListItem> parseAppListText(const QString& text);
