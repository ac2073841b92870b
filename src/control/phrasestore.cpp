/*
 * Keeps the phrases in memory and writes the whole list after each change. The editing methods
 * alter the list and then go through commit(), which saves and emits changed(), so listeners can
 * read the new phrases at once.
 */
#include "phrasestore.h"

#include "settingssaver.h"

#include <QSettings>

namespace {

const QString file = QStringLiteral("./set_cloud.ini");
const QString group = QStringLiteral("ShortMsg");

} // namespace

PhraseStore& PhraseStore::instance()
{
    static PhraseStore* const store = new PhraseStore; // lives until the process ends
    return *store;
}

PhraseStore::PhraseStore()
{
    QSettings settings(file, QSettings::IniFormat);
    settings.beginGroup(group);
    const int count = settings.value(QStringLiteral("count"), 0).toInt();
    // Without "count" the list stays empty; a missing key within the count becomes an empty
    // phrase, so later rows keep their numbers.
    for (int i = 0; i < count; ++i)
        list << settings.value(QString::number(i)).toString();
}

SaveResult PhraseStore::append(const QString& phrase)
{
    list << phrase;
    return commit();
}

SaveResult PhraseStore::replace(int row, const QString& phrase)
{
    // A bad row returns a default result, with nothing saved or announced.
    if (row < 0 || row >= list.size())
        return SaveResult{};
    list[row] = phrase;
    return commit();
}

SaveResult PhraseStore::removeAt(int row)
{
    if (row < 0 || row >= list.size())
        return SaveResult{};
    list.removeAt(row);
    return commit();
}

SaveResult PhraseStore::clear()
{
    list.clear();
    return commit();
}

SaveResult PhraseStore::save()
{
    // The lambda carries its own copy of the list and so does not depend on the store's later
    // state.
    return SettingsSaver::shared()->saveUntold(file, [phrases = list](QSettings& settings) {
        settings.beginGroup(group);
        settings.setValue(QStringLiteral("count"), phrases.size());
        for (int i = 0; i < phrases.size(); ++i)
            settings.setValue(QString::number(i), phrases.at(i));
    });
}

SaveResult PhraseStore::commit()
{
    const SaveResult saved = save();
    // Sent even after a failed save, since the list in memory has changed anyway.
    emit changed();
    return saved;
}
