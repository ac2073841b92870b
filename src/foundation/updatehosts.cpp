/*
 * Gathers the hosts a release archive may come from and checks an address against them. Both
 * lists, the client's own and the one from the environment, go through cleaned(), so spaces around
 * a comma do not matter and a blank entry is dropped.
 */
#include "updatehosts.h"

#include "globals.h"

#include <QSettings>
#include <QUrl>

const char updateHostsVariable[] = "ORVANTA_UPDATE_HOSTS";

namespace {

QStringList cleaned(const QStringList& names)
{
    QStringList hosts;
    for (const QString& name : names) {
        if (!name.trimmed().isEmpty())
            hosts << name.trimmed();
    }
    return hosts;
}

} // namespace

QStringList allowedUpdateHosts()
{
    // QSettings already splits a value with commas into a list.
    const QStringList named = QSettings(QStringLiteral("set.ini"), QSettings::IniFormat)
                                  .value(QStringLiteral("updateHosts"))
                                  .toStringList();
    return cleaned(QStringList{QUrl(BASE_URL).host()} + named);
}

QStringList updateHostsFromEnvironment()
{
    // An unset variable reads as an empty string, which split() turns into one empty entry;
    // cleaned() drops it, leaving no hosts.
    return cleaned(qEnvironmentVariable(updateHostsVariable).split(QLatin1Char(',')));
}

bool isAllowedArchiveAddress(const QString& address, const QStringList& hosts)
{
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && hosts.contains(url.host(), Qt::CaseInsensitive);
}
