#pragma once
// The device groups as the main window holds them, and the texts of the group rows: "name(count)", with the
// group "未分组" written "noGroup" wherever a row's group is used as a filter key.

#include "qxtglobalshortcut.h"

#include <QPointer>
#include <QString>

struct GroupInfo {
    int id = 0;
    QString name; // never empty for a group in the list
    QString key;  // hot-key text in the portable format; empty for none
    // The live registration of key, a child of the main window; null when key is empty or was refused.
    QPointer<QxtGlobalShortcut> shortcut;
};

// The group key of a row's text: up to its last "(" (a text without one is its own key), "未分组" as "noGroup".
QString groupKeyOfRow(const QString& rowText);
// "%1(%2)" with key ("noGroup" shown as "未分组") and count.
QString groupRowText(const QString& key, int count);
// The count a row shows: the text after its last "(" without the final ")".
int groupRowCount(const QString& rowText);
