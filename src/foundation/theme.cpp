#include "theme.h"

#include "savenotices.h"
#include "settingsfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>

namespace {

const QString themeFile = QStringLiteral("./resource/main/colorset.ini");

struct BuiltInColor {
    const char* key;
    const char* gray;
    const char* blue;
};

constexpr BuiltInColor builtInColors[] = {
    {"ColorPrimary", "#808080", "#1976D2"},
    {"ColorPrimary_Control", "#5AAB05", "#2196F3"},
    {"ColorPrimary_Disconnect", "#641868", "#0D47A1"},
    {"ColorSuccess", "#67C23A", "#4CAF50"},
    {"ColorWarning", "#E6A23C", "#FFC107"},
    {"ColorDanger", "#F56C6C", "#F44336"},
    {"ColorInfo", "#909399", "#607D8B"},
    {"ColorFontOrder", "#F56C6C", "#F44336"},
    {"ColorFontDefault", "#FFFFFF", "#FFFFFF"},
    {"ColorFontBlack", "#000000", "#000000"},
    {"ColorFontWhite", "#FFFFFF", "#FFFFFF"},
    {"ColorBackgroundDark", "#FAFAFA", "#ECEFF1"},
    {"ColorBackground", "#F6FAFF", "#E3F2FD"},
    {"ColorDevOffline", "#FF0000", "#F44336"},
    {"ColorDevonline", "#00FF00", "#4CAF50"},
    {"ColorDevDefault", "#000000", "#000000"},
};

QString& currentThemeName()
{
    static QString name = QStringLiteral("gray");
    return name;
}

void writeBuiltInThemes()
{
    QDir().mkpath(QFileInfo(themeFile).path());
    SaveNotices::report(changeSettings(themeFile, [](QSettings& settings) {
        settings.setValue(QStringLiteral("colorset/theme"), QStringLiteral("gray"));
        for (const BuiltInColor& color : builtInColors) {
            settings.setValue(QStringLiteral("gray/") + QLatin1String(color.key), QLatin1String(color.gray));
            settings.setValue(QStringLiteral("blue/") + QLatin1String(color.key), QLatin1String(color.blue));
        }
    }));
}

} // namespace

QMap<QString, QColor>& themeColorMap()
{
    static QMap<QString, QColor> map;
    return map;
}

QString themeName()
{
    return currentThemeName();
}

void loadThemeColors()
{
    if (!QFile::exists(themeFile))
        writeBuiltInThemes();
    QSettings settings(themeFile, QSettings::IniFormat);
    currentThemeName() = settings.value(QStringLiteral("colorset/theme"), QStringLiteral("gray")).toString();
    settings.beginGroup(currentThemeName());
    for (const QString& key : settings.childKeys())
        themeColorMap().insert(key, QColor(settings.value(key).toString()));
}

std::optional<QString> themedStyleSheet()
{
    QFile file(QStringLiteral("./resource/main/main.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "open file error" << file.errorString();
        return std::nullopt;
    }
    QString sheet = QString::fromUtf8(file.readAll());
    QSettings settings(themeFile, QSettings::IniFormat);
    settings.beginGroup(settings.value(QStringLiteral("colorset/theme"), QStringLiteral("gray")).toString());
    for (const QString& key : settings.childKeys())
        sheet.replace(QLatin1Char('[') + key + QLatin1Char(']'), settings.value(key).toString());
    return sheet;
}

QColor themeColor(const QString& key)
{
    if (themeColorMap().isEmpty())
        loadThemeColors();
    return themeColorMap().value(key, QColor(QStringLiteral("#000000")));
}

ThemeColorKey::operator QColor() const
{
    // One snapshot of the theme as it was when the first named colour was used.
    static const QMap<QString, QColor> atStartUp = [] {
        themeColor(QString());
        return themeColorMap();
    }();
    return atStartUp.value(QLatin1String(key_), QColor(QStringLiteral("#000000")));
}
