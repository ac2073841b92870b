#pragma once
// Theme colours from "./resource/main/colorset.ini".

#include <QColor>
#include <QMap>
#include <QString>

#include <optional>

// The loaded colour set (GUI thread only).
QMap<QString, QColor>& themeColorMap();
QString themeName();

// (Re)loads the chosen set, writing the file with the built-in sets first when it is missing. Where the file
// cannot be read or made (a folder the client may not write), the built-in "gray" set is the theme; a file that
// could not be made is tried once in a run, and its failure told once.
void loadThemeColors();

// The text of "./resource/main/main.qss" with every "[key]" of the loaded theme replaced by its colour;
// nullopt (and a log line) when the sheet cannot be read.
std::optional<QString> themedStyleSheet();

// The colour of a key; black for a key the loaded set lacks.
QColor themeColor(const QString& key);

// A named theme colour. It is constant-initialised (no start-up order to get wrong) and takes its
// value from the theme the first time any named colour is used; later theme edits show at the next start.
class ThemeColorKey {
public:
    constexpr explicit ThemeColorKey(const char* key) : key_(key) {}
    operator QColor() const;
    QString name() const { return QColor(*this).name(); }
    const char* key() const { return key_; }

private:
    const char* key_;
};

inline constexpr ThemeColorKey ColorPrimary{"ColorPrimary"};
inline constexpr ThemeColorKey ColorPrimary_Control{"ColorPrimary_Control"};
inline constexpr ThemeColorKey ColorPrimary_Disconnect{"ColorPrimary_Disconnect"};
inline constexpr ThemeColorKey ColorSuccess{"ColorSuccess"};
inline constexpr ThemeColorKey ColorWarning{"ColorWarning"};
inline constexpr ThemeColorKey ColorDanger{"ColorDanger"};
inline constexpr ThemeColorKey ColorInfo{"ColorInfo"};
inline constexpr ThemeColorKey ColorFontOrder{"ColorFontOrder"};
inline constexpr ThemeColorKey ColorFontDefault{"ColorFontDefault"};
inline constexpr ThemeColorKey ColorFontBlack{"ColorFontBlack"};
inline constexpr ThemeColorKey ColorFontWhite{"ColorFontWhite"};
inline constexpr ThemeColorKey ColorBackgroundDark{"ColorBackgroundDark"};
inline constexpr ThemeColorKey ColorBackground{"ColorBackground"};
inline constexpr ThemeColorKey ColorDevOffline{"ColorDevOffline"};
inline constexpr ThemeColorKey ColorDevonline{"ColorDevonline"};
inline constexpr ThemeColorKey ColorDevDefault{"ColorDevDefault"};
