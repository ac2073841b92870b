#pragma once

#include <QStringList>

class TestService;

// Sign-in, token refresh, groups (list, add, rename, delete, devices moved) and the configuration store of the
// demo account.
namespace AccountRoutes {
void install(TestService& service);

// What a sign-in asks for: the groups, the configuration and the account's data.
extern const QStringList signInCalls;
// The sign-in calls the service has seen, in the order they came.
QStringList signInCallsSeen(const TestService& service);
}
