#pragma once
// Where a release archive may come from: the service's host and the hosts "set.ini" names under "updateHosts"
// (comma-separated). The client checks the address the service announces and hands the same hosts to the
// updater in its environment; the updater checks again before it downloads anything.

#include <QString>
#include <QStringList>

// The environment variable that carries the hosts to the updater, comma-separated.
extern const char updateHostsVariable[];

// The service's host and those of "set.ini" in the working folder.
QStringList allowedUpdateHosts();
// The hosts the client handed over; none when it handed over nothing.
QStringList updateHostsFromEnvironment();
// True for an https address whose host is one of `hosts` (letter case aside).
bool isAllowedArchiveAddress(const QString& address, const QStringList& hosts);
