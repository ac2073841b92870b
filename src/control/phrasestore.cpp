#include "phrasestore.h"

#include "settingsfile.h"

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
    for (int i = 0; i < count; ++i)
        list << settings.value(QString::number(i)).toString();
}

void PhraseStore::append(const QString& phrase)
{
    list << phrase;
    commit();
}

void PhraseStore::replace(int row, const QString& phrase)
{
    if (row < 0 || row >= list.size())
        return;
    list[row] = phrase;
    commit();
}

void PhraseStore::removeAt(int row)
{
    if (row < 0 || row >= list.size())
        return;
    list.removeAt(row);
    commit();
}

void PhraseStore::clear()
{
    list.clear();
    commit();
}

void PhraseStore::save()
{
    changeSettings(file, [this](QSettings& settings) {
        settings.beginGroup(group);
        settings.setValue(QStringLiteral("count"), list.size());
        for (int i = 0; i < list.size(); ++i)
            settings.setValue(QString::number(i), list.at(i));
    });
}

void PhraseStore::commit()
{
    save();
    emit changed();
}
