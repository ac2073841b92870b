/*
 * Splits and checks the text in one pass, giving either a complete value or nothing.
 */
#include "cloudconnectionstring.h"

#include <QStringList>

std::optional<CloudConnectionString> CloudConnectionString::parse(const QString& text)
{
    // Empty parts are kept, so an empty session key passes, while a comma inside the key makes
    // five parts and fails.
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() != 4 || !parts[0].startsWith(QLatin1String("VM")) || parts[1].isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const uint port = parts[2].toUInt(&isNumber, 10);
    const bool decimal = std::all_of(parts[2].cbegin(), parts[2].cend(), [](QChar c) { return c.isDigit(); });
    // Checked before the cast to quint16, which would turn 65536 into 0.
    if (!isNumber || !decimal || port < 1 || port > 65535)
        return std::nullopt;
    return CloudConnectionString{parts[0], parts[1], quint16(port), parts[3]};
}
