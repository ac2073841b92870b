/*
 * Keeps the device groups and their keys in a settings array, and merges the changes of several
 * processes into it. applyGroupList and applyGroupKeys update the stored entries in place, one the
 * names and the other the keys, matching by id. readStoredGroups gives the named groups as a plain
 * value; a caller keeps one copy as base and edits another, and mergeStoredGroups applies only the
 * differences to what is stored by then. storedGroupsChange wraps that merge for madeUnderLock.
 */
#include "groupconfig.h"

#include <QJsonDocument>
#include <QVariantMap>

#include <algorithm>

namespace {

using Entries = QList<QVariantMap>;

const QString groupsKey = QStringLiteral("groups");
const QString idKey = QStringLiteral("id");
const QString nameKey = QStringLiteral("name");
const QString keyKey = QStringLiteral("key");
const QString allKey = QStringLiteral("groupAllKey");

// Takes every key of an entry, known here or not, so that reading and writing back loses none.
Entries readEntries(QSettings& settings)
{
    Entries entries;
    const int count = settings.beginReadArray(groupsKey);
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        QVariantMap entry;
        for (const QString& key : settings.childKeys())
            entry.insert(key, settings.value(key));
        entries << entry;
    }
    settings.endArray();
    return entries;
}

void writeEntries(QSettings& settings, const Entries& entries)
{
    // Without this, a key removed from an entry, such as a dropped name, would still stand in the
    // settings, as would rows past a shorter list.
    settings.remove(groupsKey);
    settings.beginWriteArray(groupsKey, int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        settings.setArrayIndex(i);
        for (auto it = entries[i].cbegin(); it != entries[i].cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    settings.endArray();
}

// Entry index by id; a later entry with the same id wins.
QHash<int, int> indexById(const Entries& entries)
{
    QHash<int, int> index;
    for (int i = 0; i < entries.size(); ++i)
        index.insert(entries[i].value(idKey).toInt(), i);
    return index;
}

} // namespace

// Names are replaced as a whole and keys are left alone. With groups 3 and 4 stored and ids 3 and
// 5 given, 3 gets its new name, 4 loses its name but keeps its key, 5 is added without a key, and
// maxGroupId becomes 5.
void applyGroupList(QSettings& settings, const QStringList& ids, const QStringList& names)
{
    int maxId = 0;
    for (const QString& id : ids)
        maxId = qMax(maxId, id.toInt());
    settings.setValue(QStringLiteral("maxGroupId"), maxId);

    Entries entries = readEntries(settings);
    for (QVariantMap& entry : entries)
        entry.remove(nameKey);
    const QHash<int, int> index = indexById(entries);
    for (int i = 0; i < ids.size(); ++i) {
        const int id = ids[i].toInt();
        // When names is shorter than ids, the missing name is empty, and readStoredGroups leaves
        // such a group out.
        if (index.contains(id))
            entries[index.value(id)].insert(nameKey, names.value(i));
        else
            entries << QVariantMap{{idKey, id}, {nameKey, names.value(i)}};
    }
    writeEntries(settings, entries);
}

std::optional<QJsonObject> groupKeysFromConfig(QString value)
{
    // Applies to the whole text, not just the values, so the JSON must come without spaces between
    // its parts: one after a colon would become a plus sign and make the parse fail.
    value.replace(QLatin1Char(' '), QLatin1Char('+'));
    const QJsonDocument doc = QJsonDocument::fromJson(value.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Sets keys only for groups already stored; an id without an entry is passed over, so the group
// list has to be applied first. A stored group that the object does not name keeps its key.
void applyGroupKeys(QSettings& settings, const QJsonObject& keys)
{
    if (keys.contains(allKey))
        settings.setValue(allKey, keys.value(allKey).toString());
    Entries entries = readEntries(settings);
    const QHash<int, int> index = indexById(entries);
    for (auto it = index.cbegin(); it != index.cend(); ++it) {
        const QString id = QString::number(it.key());
        if (id != allKey && keys.contains(id))
            entries[it.value()].insert(keyKey, keys.value(id).toString());
    }
    writeEntries(settings, entries);
}

// The counterpart of applyGroupKeys: ids become member names, as in {"groupAllKey":"x","3":"a"}.
// Groups without a name are included; empty keys are not.
QJsonObject groupKeysOf(QSettings& settings)
{
    QJsonObject keys;
    const QString all = settings.value(allKey).toString();
    if (!all.isEmpty())
        keys.insert(allKey, all);
    for (const QVariantMap& entry : readEntries(settings)) {
        const QString key = entry.value(keyKey).toString();
        if (!key.isEmpty())
            keys.insert(entry.value(idKey).toString(), key);
    }
    return keys;
}

StoredGroups readStoredGroups(QSettings& settings)
{
    StoredGroups stored;
    stored.maxGroupId = settings.value(QStringLiteral("maxGroupId"), 2).toInt();
    stored.allKey = settings.value(allKey).toString();
    for (const QVariantMap& entry : readEntries(settings)) {
        // An entry with no name is one that the last group list did not contain; only its key was
        // kept.
        const QString name = entry.value(nameKey).toString();
        if (!name.isEmpty())
            stored.groups << StoredGroup{entry.value(idKey).toInt(), name, entry.value(keyKey).toString()};
    }
    return stored;
}

void writeStoredGroups(QSettings& settings, const StoredGroups& stored)
{
    settings.setValue(QStringLiteral("maxGroupId"), stored.maxGroupId);
    settings.setValue(allKey, stored.allKey);
    // The size given here decides how many rows a later read takes, so rows left over from a
    // longer list are not read.
    settings.beginWriteArray(groupsKey, int(stored.groups.size()));
    for (int i = 0; i < stored.groups.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(idKey, stored.groups[i].id);
        settings.setValue(nameKey, stored.groups[i].name);
        settings.setValue(keyKey, stored.groups[i].key);
    }
    settings.endArray();
}

namespace {

// The index of the group with the id; -1 when there is none.
int indexOf(const QList<StoredGroup>& groups, int id)
{
    // Takes the first match, whereas indexById takes the last.
    const auto found = std::find_if(groups.cbegin(), groups.cend(), [id](const StoredGroup& g) { return g.id == id; });
    return found == groups.cend() ? -1 : int(found - groups.cbegin());
}

// A three-way choice for one value. With base A and ours A, theirs B wins; with ours C, C wins,
// even over B.
template <class T>
T changedOr(const T& base, const T& ours, const T& theirs)
{
    return ours == base ? theirs : ours;
}

} // namespace

void mergeStoredGroups(QSettings& settings, const StoredGroups& base, const StoredGroups& ours)
{
    // What is stored now, possibly changed by another process since base was read, is the side
    // called theirs.
    StoredGroups merged = readStoredGroups(settings);
    merged.maxGroupId = changedOr(base.maxGroupId, ours.maxGroupId, merged.maxGroupId);
    merged.allKey = changedOr(base.allKey, ours.allKey, merged.allKey);
    // Only a group known in base and gone from ours counts as deleted. With base 1 and 2, ours 1,
    // and 1, 2 and 3 stored, 2 goes and 3 stays, as another process added it. The deletion holds
    // even if 2 was renamed there.
    const auto deletedHere = [&](const StoredGroup& g) {
        return indexOf(base.groups, g.id) >= 0 && indexOf(ours.groups, g.id) < 0;
    };
    merged.groups.erase(std::remove_if(merged.groups.begin(), merged.groups.end(), deletedHere), merged.groups.end());
    for (const StoredGroup& group : ours.groups) {
        const int was = indexOf(base.groups, group.id);
        // Looked up anew for each group, after the removal above and any groups appended so far,
        // since both change the positions.
        const int now = indexOf(merged.groups, group.id);
        if (was < 0 && now < 0) {
            merged.groups << group;
            continue;
        }
        // An id added both here and elsewhere has no base, so empty values stand in: a name or key
        // set here wins, and one left empty here keeps the other's.
        const StoredGroup before = was < 0 ? StoredGroup{group.id, QString(), QString()} : base.groups.at(was);
        if (now < 0) {
            // Deleted by another process: back only when changed here.
            if (before.name != group.name || before.key != group.key)
                merged.groups << group;
            continue;
        }
        // The reference stays valid because nothing is appended to the list in the rest of this
        // pass.
        StoredGroup& kept = merged.groups[now];
        kept.name = changedOr(before.name, group.name, kept.name);
        kept.key = changedOr(before.key, group.key, kept.key);
    }
    writeStoredGroups(settings, merged);
}

SettingsChange storedGroupsChange(const StoredGroups& base, const StoredGroups& ours)
{
    // Both states are captured by value, so the change does not depend on the caller's objects.
    // The stored groups are read when it runs, not when it is made.
    return madeUnderLock([base, ours](QSettings& settings) { mergeStoredGroups(settings, base, ours); });
}
