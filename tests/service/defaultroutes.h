#pragma once

class TestService;

// The backend routes every test starts with; tests replace or add routes with setRoute().
namespace DefaultRoutes {
void install(TestService& service);
}
