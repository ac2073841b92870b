/*
 * Builds the variable parts of page addresses, from encoded values to filled route patterns.
 */
#include "pageaddress.h"

#include <QDateTime>
#include <QUrl>

QString addressValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString addressIds(const QString& ids)
{
    QStringList encoded;
    // Split before encoding, which would turn the separating commas into "%2C".
    for (const QString& id : ids.split(QLatin1Char(',')))
        encoded << addressValue(id);
    return encoded.join(QLatin1Char(','));
}

QString fillRoute(const QString& pattern, const QStringList& values)
{
    QString filled;
    for (int at = 0; at < pattern.size(); ++at) {
        const QChar c = pattern.at(at);
        // One digit is read, so "%12" is the first value followed by "2". With the single value
        // "x", "a%1b%3" gives "axb%3".
        const int index = at + 1 < pattern.size() ? pattern.at(at + 1).digitValue() : -1;
        if (c == QLatin1Char('%') && index >= 1 && index <= values.size()) {
            filled += values.at(index - 1);
            ++at;
        } else {
            filled += c;
        }
    }
    return filled;
}

QString currentSeconds()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}
