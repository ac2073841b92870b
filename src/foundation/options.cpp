#include "options.h"

#include "settingsfile.h"

#include <QSettings>

namespace {

const QString settingsFile = QStringLiteral("set.ini");

// The stored value when it converts to `type`, else an invalid variant.
QVariant readStored(const QString& key, int type)
{
    const QVariant stored = QSettings(settingsFile, QSettings::IniFormat).value(key);
    return stored.isValid() && stored.canConvert(type) ? stored : QVariant();
}

SaveResult writeStored(const QString& key, const QVariant& value)
{
    return changeSettings(settingsFile, [&](QSettings& settings) { settings.setValue(key, value); });
}

SaveResult nothingToSave()
{
    return SaveResult{};
}

} // namespace

BoolOption::BoolOption(const QString& key, bool defaultValue) : key_(key), value_(defaultValue)
{
    load();
}

void BoolOption::load()
{
    const QVariant stored = readStored(key_, QMetaType::Bool);
    if (stored.isValid())
        value_ = stored.toBool();
}

SaveResult BoolOption::set(bool newValue)
{
    if (value_.exchange(newValue) == newValue)
        return nothingToSave();
    const SaveResult saved = writeStored(key_, newValue);
    emit valueChanged(newValue);
    return saved;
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
    if (value_.exchange(newValue) == newValue)
        return nothingToSave();
    const SaveResult saved = writeStored(key_, newValue);
    emit valueChanged(newValue);
    return saved;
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
    {
        QMutexLocker lock(&valueMutex);
        if (newValue == value_)
            return nothingToSave();
        value_ = newValue;
    }
    const SaveResult saved = writeStored(key_, newValue);
    emit valueChanged(newValue);
    return saved;
}

bool readBoolSetting(const QString& key)
{
    return BoolOption(key, false).get();
}
