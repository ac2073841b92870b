#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class TestService;

// One release archive for the updater, served without token under several paths, each with its own fault.
namespace ReleaseRoutes {
// The whole archive.
inline const QString complete = QStringLiteral("/release/1.rar");
// Content-Length of the whole archive, half of it, then the connection closes.
inline const QString truncated = QStringLiteral("/release/truncated.rar");
// Content-Length of the whole archive, its first few KiB, then nothing while the connection stays open.
inline const QString stalled = QStringLiteral("/release/stalled.rar");
// 404 with an HTML error page.
inline const QString missing = QStringLiteral("/release/missing.rar");
// 302 to the complete archive on the TLS origin.
inline const QString redirect = QStringLiteral("/release/redirect.rar");
// 302 to the complete archive on the plain-http origin, which a client must refuse after https.
inline const QString redirectHttp = QStringLiteral("/release/redirect-http.rar");
// 302 to the complete archive on the TLS port under the name "localhost", another host.
inline const QString redirectOtherHost = QStringLiteral("/release/redirect-host.rar");
// 302 to the complete archive on the second TLS origin, the same host on another port.
inline const QString redirectOtherPort = QStringLiteral("/release/redirect-port.rar");
// The whole archive, about a fifth of it per second.
inline const QString slow = QStringLiteral("/release/slow.rar");

// Every path above, in that order.
QStringList paths();
void install(TestService& service, const QByteArray& archive);
// How many times the archive at path was downloaded: its GET requests (a HEAD only asks for its length).
int downloads(const TestService& service, const QString& path);
}
