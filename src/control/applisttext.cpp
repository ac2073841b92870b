/*
 * Turns the service's app list text into AppListItem entries. jsonStrings is tried first; when it
 * gives nothing, the text is cut up by hand, and itemFromFields builds the entries in both cases.
 */
#include "applisttext.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <optional>

namespace {

std::optional<AppListItem> itemFromFields(const QStringList& fields, int packageSkip)
{
    // Fields after the third are ignored.
    if (fields.size() < 3)
        return std::nullopt;
    return AppListItem{fields.at(0).mid(packageSkip), fields.at(1), fields.at(2)};
}

// Empty when the text is no JSON array of strings.
std::optional<QStringList> jsonStrings(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& value : document.array()) {
        // One value that is not a string refuses the whole array, and the older rule then reads
        // the text.
        if (!value.isString())
            return std::nullopt;
        strings << value.toString();
    }
    return strings;
}

} // namespace

QList<AppListItem> parseAppListText(const QString& text)
{
    const std::optional<QStringList> strings = jsonStrings(text);
    // By the older rule ['a.b|N|x','c.d|M|y'] loses its brackets and splits into two items; the
    // first gives package a.b, name N and icon x with the closing quote still attached.
    const QStringList items = strings ? *strings : text.mid(1, text.size() - 2).split(QLatin1Char(','));
    const int packageSkip = strings ? 0 : 1; // the older rule leaves the opening quote on the package
    QList<AppListItem> apps;
    for (const QString& item : items) {
        if (const std::optional<AppListItem> app = itemFromFields(item.split(QLatin1Char('|')), packageSkip))
            apps << *app;
    }
    return apps;
}
