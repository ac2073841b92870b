/*
 * Joins key-value pairs into a form body in the given order, with the login token first when
 * asked.
 */
#include "formbody.h"

#include "globals.h"

#include <QUrl>

namespace {

QByteArray encodedKey(const QString& key)
{
    const int bracket = key.indexOf(QLatin1Char('['));
    if (bracket < 0)
        return QUrl::toPercentEncoding(key);
    return QUrl::toPercentEncoding(key.left(bracket)) + "[]";
}

} // namespace

QByteArray formBody(const FormFields& fields)
{
    QByteArray body;
    for (const auto& [key, value] : fields) {
        // Even an empty key with an empty value adds "=", so the body is empty only before the
        // first field.
        if (!body.isEmpty())
            body += '&';
        body += encodedKey(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QByteArray tokenFormBody(const FormFields& fields)
{
    return formBody(FormFields{{QStringLiteral("token"), loginToken()}} + fields);
}
