// Sets options of "set.ini" as the client does, one command a line from its input, in a process that lives
// while the test puts a fault in the way and takes it away: "bool|int|string <key> <value>" sets an option,
// "remove <key>" takes a key out (as the settings dialog does with a hot key cleared), "burst <prefix> <n>" sets
// the bool options <prefix>1 to <prefix><n> to true one after the other, "retry" saves what is pending, "values"
// prints what "set.ini" holds (as "value: key=value" lines, read as a new start reads it). What the user is told
// prints as "told: <text>"; each command ends with "done".
// "pendingsaver <folder>"; the log goes to stderr.

#include "commandloop.h"
#include "options.h"
#include "savenotices.h"
#include "settingsfile.h"
#include "settingssaver.h"

#include <QCoreApplication>
#include <QSettings>

#include <iostream>
#include <map>
#include <memory>

namespace {

const QString settingsFile = QStringLiteral("set.ini");

std::map<QString, std::unique_ptr<QObject>> options;

template <class Option, class Value>
SaveResult setOption(const QString& key, const Value& value)
{
    auto& option = options[key];
    if (!option)
        option = std::make_unique<Option>(key, Value());
    return static_cast<Option*>(option.get())->set(value);
}

SaveResult run(const QString& kind, const QString& key, const QString& value)
{
    if (kind == QLatin1String("bool"))
        return setOption<BoolOption>(key, value == QLatin1String("1"));
    if (kind == QLatin1String("int"))
        return setOption<IntOption>(key, value.toInt());
    if (kind == QLatin1String("string"))
        return setOption<StringOption>(key, value);
    if (kind == QLatin1String("remove"))
        return changeSettings(settingsFile, [key](QSettings& settings) { settings.remove(key); });
    return changeSettings(settingsFile, nullptr);
}

void printValues()
{
    const QSettings settings(settingsFile, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        std::cout << "value: " << QString(key + QLatin1Char('=') + settings.value(key).toString()).toStdString() << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!commandloop::enter(argc, argv))
        return 2;
    commandloop::run([](const QStringList& words) {
        if (words.first() == QLatin1String("values")) {
            printValues();
        } else if (words.first() == QLatin1String("burst")) {
            for (int i = 1; i <= words.value(2).toInt(); ++i) {
                const QString key = words.value(1) + QString::number(i);
                SaveNotices::tell(nullptr, run(QStringLiteral("bool"), key, QStringLiteral("1")));
                QCoreApplication::processEvents();
            }
            commandloop::waitForSaves(settingsFile);
        } else {
            SaveNotices::tell(nullptr, run(words.first(), words.value(1), words.mid(2).join(QLatin1Char(' '))));
        }
    });
    return 0;
}
