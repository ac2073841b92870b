#pragma once
// Where a release archive may come from: the service's host and port, and the hosts "set.ini" names under
// "updateHosts" (comma-separated, each "host" or "host:port"). The client checks the address the service announces
// and hands the same entries to the updater in its environment; the updater checks again before it downloads
// anything, and follows no redirect.

#include <QString>
#include <QStringList>

// The environment variable that carries the entries to the updater, comma-separated.
extern const char updateHostsVariable[];

// The service's host and port, and the entries of "set.ini" in the working folder.
QStringList allowedUpdateHosts();
// The entries the client handed over; none when it handed over nothing.
QStringList updateHostsFromEnvironment();
// True for an https address whose host (letter case aside) and port match one of `hosts`; an entry without a port
// stands for the https port, 443.
bool isAllowedArchiveAddress(const QString& address, const QStringList& hosts);
