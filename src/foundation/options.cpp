/*
 * Keeps preferences in memory and writes changed ones to the settings file. An option loads its
 * stored value when constructed; setting it goes through OptionChanges, which takes the new value
 * into the option at once, collects it for the file if it differs, hands one combined change to
 * the shared SettingsSaver and then emits the signals. Bool and int values are atomics, strings
 * sit behind a mutex.
 */
#include "options.h"

#include "settingssaver.h"

#include <QSettings>

namespace {

const QString settingsFile = QStringLiteral("set.ini");

// The stored value when it converts to `type`, else an invalid variant.
QVariant readStored(const QString& key, int type)
{
    const QVariant stored = QSettings(settingsFile, QSettings::IniFormat).value(key);
    // canConvert looks at the types, not at the text: "abc" stored for an IntOption passes here
    // and loads as 0, not as the default.
    return stored.isValid() && stored.canConvert(type) ? stored : QVariant();
}

} // namespace

BoolOption::BoolOption(const QString& key, bool defaultValue) : key_(key), value_(defaultValue)
{
    load();
}

void BoolOption::load()
{
    // Without a usable stored value the current one stays, which during construction is the
    // default. Loading emits no valueChanged.
    const QVariant stored = readStored(key_, QMetaType::Bool);
    if (stored.isValid())
        value_ = stored.toBool();
}

SaveResult BoolOption::set(bool newValue)
{
    OptionChanges changes;
    changes.set(*this, newValue);
    return changes.save();
}

bool BoolOption::take(bool newValue)
{
    // exchange returns the old value: taking true over false yields true, taking true again yields
    // false.
    return value_.exchange(newValue) != newValue;
}

IntOption::IntOption(const QString& key, int defaultValue) : key_(key), value_(defaultValue)
{
    load();
}

void IntOption::load()
{
    const QVariant stored = readStored(key_, QMetaType::Int);
    if (stored.isValid())
        value_ = stored.toInt();
}

SaveResult IntOption::set(int newValue)
{
    OptionChanges changes;
    changes.set(*this, newValue);
    return changes.save();
}

bool IntOption::take(int newValue)
{
    return value_.exchange(newValue) != newValue;
}

StringOption::StringOption(const QString& key, const QString& defaultValue) : key_(key), value_(defaultValue)
{
    load();
}

void StringOption::load()
{
    const QVariant stored = readStored(key_, QMetaType::QString);
    if (!stored.isValid())
        return;
    // Locked only after the file was read, so get() in another thread does not wait for the disk.
    QMutexLocker lock(&valueMutex);
    value_ = stored.toString();
}

QString StringOption::get() const
{
    QMutexLocker lock(&valueMutex);
    return value_;
}

SaveResult StringOption::set(const QString& newValue)
{
    OptionChanges changes;
    changes.set(*this, newValue);
    return changes.save();
}

bool StringOption::take(const QString& newValue)
{
    QMutexLocker lock(&valueMutex);
    if (newValue == value_)
        return false;
    value_ = newValue;
    return true;
}

template <class Option, class Value>
void OptionChanges::record(Option& option, const Value& value)
{
    if (!option.take(value))
        return;
    // An int going 5, 7, 5 within one batch leaves a single entry, 5, but two announcements, 7
    // then 5. The option is captured by reference and must outlive them.
    values.insert(option.key(), value);
    announcements << [&option, value] { emit option.valueChanged(value); };
}

void OptionChanges::set(BoolOption& option, bool value)
{
    record(option, value);
}

void OptionChanges::set(IntOption& option, int value)
{
    record(option, value);
}

void OptionChanges::set(StringOption& option, const QString& value)
{
    record(option, value);
}

SettingsChange OptionChanges::change() const
{
    // The values are copied into the function, so it can still run after this object is gone.
    return [values = values](QSettings& settings) {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    };
}

void OptionChanges::announce() const
{
    for (const std::function<void()>& announcement : announcements)
        announcement();
}

SaveResult OptionChanges::save() const
{
    // With nothing changed, neither the file nor the saver is touched.
    if (isEmpty())
        return SaveResult{};
    const SaveResult saved = SettingsSaver::shared()->saveUntold(settingsFile, change());
    // Runs whatever the save's outcome, since the options already hold their new values.
    announce();
    return saved;
}

bool readBoolSetting(const QString& key)
{
    // The temporary option reads the file, so a value taken elsewhere but not yet written is not
    // seen.
    return BoolOption(key, false).get();
}
