#pragma once

class TestService;

// The file-transfer routes: an upload token for a file, a push of a held file to devices, the push tasks'
// states. What they answer is kept in TestService::uploads().
namespace UploadRoutes {
void install(TestService& service);
}
