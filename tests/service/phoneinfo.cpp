/*
 * Joins the fields unescaped, so a comma inside one would shift the rest.
 */
#include "phoneinfo.h"

#include <QStringList>

QString PhoneInfo::connectionString() const
{
    return QStringList{id, host, QString::number(port), key}.join(QLatin1Char(','));
}
