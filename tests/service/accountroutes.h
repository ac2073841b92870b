#pragma once

class TestService;

// Sign-in, token refresh, groups and the configuration store of the demo account.
namespace AccountRoutes {
void install(TestService& service);
}
