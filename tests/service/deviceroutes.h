#pragma once

class TestService;

// The routes behind the client's device scanner and device objects, served from TestService::devices().
namespace DeviceRoutes {
void install(TestService& service);
}
