#pragma once

#include <QString>

class TestService;

// The backend routes every test starts with; tests replace or add routes with setRoute().
namespace DefaultRoutes {
void install(TestService& service);
// The signed-in user's "UUID", as "/api/user/GetInfo" reports it.
QString userUuid();
}
