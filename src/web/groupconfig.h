#pragma once
// The device groups and their hot keys in "set_cloud.ini" (array "groups" of entries "id", "name", "key";
// "maxGroupId", "groupAllKey"), merged with what the service holds. The caller syncs the settings.

#include <QJsonObject>
#include <QSettings>
#include <QStringList>

#include <optional>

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
