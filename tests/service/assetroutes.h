#pragma once

class TestService;

// The routes of the control window: app list and app operations, new device, factory reset, reboot, and
// screenshot addresses with the image host that serves the pictures ("/shots/<device id>.png").
namespace AssetRoutes {
void install(TestService& service);
}
