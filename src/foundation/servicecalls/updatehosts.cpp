/*
 * Decides whether an archive address may be used, by comparing its host and port with a list of
 * entries. The lists come from the service's own address plus set.ini, or from an environment
 * variable.
 */
#include "updatehosts.h"

#include "globals.h"

#include <QSettings>
#include <QUrl>

#include <algorithm>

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

constexpr int httpsPort = 443;

// "host[:port]" as an https address, so a host in brackets (IPv6) parses as in an address.
QUrl entryAddress(const QString& entry)
{
    return QUrl(QStringLiteral("https://") + entry, QUrl::StrictMode);
}

bool sameHostAndPort(const QUrl& address, const QString& entry)
{
    const QUrl allowed = entryAddress(entry);
    // An entry with user info or a path, such as "host/files", matches nothing. A missing port
    // counts as 443 on both sides, so "host" equals "host:443" but not "host:8443".
    return allowed.isValid() && allowed.userInfo().isEmpty() && allowed.path().isEmpty()
        && allowed.host().compare(address.host(), Qt::CaseInsensitive) == 0
        && allowed.port(httpsPort) == address.port(httpsPort);
}

} // namespace

QStringList allowedUpdateHosts()
{
    // QSettings already splits a value with commas into a list.
    const QStringList named = QSettings(QStringLiteral("set.ini"), QSettings::IniFormat)
                                  .value(QStringLiteral("updateHosts"))
                                  .toStringList();
    // The authority keeps a port from BASE_URL; user info is removed because sameHostAndPort()
    // refuses entries that have it.
    return cleaned(QStringList{QUrl(BASE_URL).adjusted(QUrl::RemoveUserInfo).authority()} + named);
}

QStringList updateHostsFromEnvironment()
{
    // An unset variable splits into one empty name, which cleaned() drops, leaving an empty list.
    return cleaned(qEnvironmentVariable(updateHostsVariable).split(QLatin1Char(',')));
}

bool isAllowedArchiveAddress(const QString& address, const QStringList& hosts)
{
    const QUrl url(address, QUrl::StrictMode);
    // With an empty host list any_of is false, so every address is refused.
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty()
        && std::any_of(hosts.cbegin(), hosts.cend(), [&url](const QString& entry) { return sameHostAndPort(url, entry); });
}
