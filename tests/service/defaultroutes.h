#pragma once

#include <QString>

class TestService;

// The backend routes every test starts with; tests replace or add routes with setRoute().
namespace DefaultRoutes {
void install(TestService& service);
// The client version "/api/SoftwareInfo" reports at start: the client's own (30254), so no update.
QString currentVersion();
// From now on "/api/SoftwareInfo" reports `version` (an integer text, or anything a service might send) with
// `archiveUrl`; an empty address names the release archive served over TLS (ReleaseRoutes::complete).
void announceVersion(TestService& service, const QString& version, const QString& archiveUrl = QString());
// The signed-in user's "UUID", as "/api/user/GetInfo" reports it.
QString userUuid();
}
