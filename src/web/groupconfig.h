#pragma once
// The device groups and their hot keys in "set_cloud.ini" (array "groups" of entries "id", "name", "key";
// "maxGroupId", "groupAllKey"), merged with what the service holds. The caller syncs the settings.

#include "settingsfile.h"

#include <QJsonObject>
#include <QSettings>
#include <QStringList>

#include <optional>

struct StoredGroup {
    int id = 0;
    QString name;
    QString key; // hot-key text; empty for none
};

// What the main window keeps of the file: "maxGroupId" (2 when absent), "groupAllKey" and the named entries.
struct StoredGroups {
    int maxGroupId = 2;
    QString allKey;
    QList<StoredGroup> groups;
};

// Entries without a name (groups the service no longer lists) are skipped.
StoredGroups readStoredGroups(QSettings& settings);
// The array is written from its first entry with the list's count; entries of a longer earlier array stay in
// the file beyond that count and are never read.
void writeStoredGroups(QSettings& settings, const StoredGroups& stored);
// What a window changed from `base` (the groups it read or wrote last) to `ours`, made on what the file holds
// now, which another process may have saved since: the groups ours added, changed or deleted are written so,
// the value of each field ours changed (a name, a key, "groupAllKey", "maxGroupId") is ours, and everything
// else stays as the file has it. Groups ours added come after the file's, in ours' order.
void mergeStoredGroups(QSettings& settings, const StoredGroups& base, const StoredGroups& ours);
// The save of ours over base: merged under the file's lock on the file as read there (madeUnderLock), so that a
// group another process saved meanwhile stays, whatever index its entry has by then.
SettingsChange storedGroupsChange(const StoredGroups& base, const StoredGroups& ours);

// Service groups (ids as decimal texts, in order) into the file: listed entries take the service's name,
// entries it no longer lists lose their name, new groups are appended; "maxGroupId" is the largest id.
void applyGroupList(QSettings& settings, const QStringList& ids, const QStringList& names);

// The stored configuration value "groupKey" as an object; blanks are read as "+" (a value stored by an older
// client arrived with its "+" form-decoded into blanks). nullopt when it is not a JSON object.
std::optional<QJsonObject> groupKeysFromConfig(QString value);
// "groupAllKey" and the keys of local entries whose id (as decimal text) names a member.
void applyGroupKeys(QSettings& settings, const QJsonObject& keys);
// What the service stores: "groupAllKey" when set, and one member per entry id with a key.
QJsonObject groupKeysOf(QSettings& settings);
