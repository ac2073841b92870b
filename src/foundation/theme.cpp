#include "theme.h"

#include "savenotices.h"
#include "systemcause.h"
#include "wholefile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <cerrno>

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

// The chosen set as its texts, which the style sheet takes as they are.
struct LoadedTheme {
    QString name = QStringLiteral("gray");
    QMap<QString, QString> texts;
};

LoadedTheme& loadedTheme()
{
    static LoadedTheme theme;
    return theme;
}

LoadedTheme builtInTheme()
{
    LoadedTheme theme;
    for (const BuiltInColor& color : builtInColors)
        theme.texts.insert(QLatin1String(color.key), QLatin1String(color.gray));
    return theme;
}

// The file with the built-in sets, "gray" chosen.
QByteArray builtInThemeFile()
{
    QByteArray text = "[colorset]\ntheme=gray\n";
    for (const bool gray : {true, false}) {
        text += gray ? "\n[gray]\n" : "\n[blue]\n";
        for (const BuiltInColor& color : builtInColors)
            text += QByteArray(color.key) + '=' + (gray ? color.gray : color.blue) + '\n';
    }
    return text;
}

SaveResult writeBuiltInThemesOnce()
{
    const QString folder = QFileInfo(themeFile).path();
    if (!QDir().mkpath(folder)) {
        const int error = errno;
        return saveFailed(themeFile, QStringLiteral("无法建立它所在的文件夹") + (error != 0 ? QStringLiteral("（%1）").arg(systemCause(error)) : QString()),
                          QString(), error);
    }
    const SaveLock lock(themeFile, saveLockWaitMs);
    if (!lock.held())
        return lock.failure();
    if (QFileInfo::exists(themeFile))
        return SaveResult{}; // another client process made it meanwhile
    return saveWholeFile(themeFile, builtInThemeFile(), keptPermissions(themeFile));
}

// Written whole, under the lock every client process takes for it. A file that could not be written (a folder the
// client may not write) is tried once in a run: its failure is told once, and the built-in colours stand in.
void writeBuiltInThemes()
{
    static bool failed = false;
    if (failed)
        return;
    const SaveResult saved = writeBuiltInThemesOnce();
    failed = !saved;
    SaveNotices::report(saved);
}

// The chosen set as the file names it; none when the file cannot be read.
std::optional<LoadedTheme> themeInFile()
{
    QFile file(themeFile);
    if (!QFileInfo(themeFile).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QSettings settings(themeFile, QSettings::IniFormat);
    LoadedTheme theme;
    theme.name = settings.value(QStringLiteral("colorset/theme"), theme.name).toString();
    settings.beginGroup(theme.name);
    for (const QString& key : settings.childKeys())
        theme.texts.insert(key, settings.value(key).toString());
    return theme;
}

} // namespace

QMap<QString, QColor>& themeColorMap()
{
    static QMap<QString, QColor> map;
    return map;
}

QString themeName()
{
    return loadedTheme().name;
}

void loadThemeColors()
{
    if (!QFileInfo::exists(themeFile))
        writeBuiltInThemes();
    loadedTheme() = themeInFile().value_or(builtInTheme());
    const QMap<QString, QString>& texts = loadedTheme().texts;
    for (auto text = texts.cbegin(); text != texts.cend(); ++text)
        themeColorMap().insert(text.key(), QColor(*text));
}

std::optional<QString> themedStyleSheet()
{
    QFile file(QStringLiteral("./resource/main/main.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "open file error" << file.errorString();
        return std::nullopt;
    }
    QString sheet = QString::fromUtf8(file.readAll());
    if (themeColorMap().isEmpty())
        loadThemeColors();
    const QMap<QString, QString>& texts = loadedTheme().texts;
    for (auto text = texts.cbegin(); text != texts.cend(); ++text)
        sheet.replace(QLatin1Char('[') + text.key() + QLatin1Char(']'), *text);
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
