#pragma once

#include <QStringList>

class TestService;

// Sign-in, token refresh, groups (list, add, rename, delete, devices moved), the configuration store and the
// tutor's picture of the demo account.
namespace AccountRoutes {
void install(TestService& service);

// The tutor's WeChat code that the user information points to: a PNG over TLS.
extern const QString tutorPicturePath;
QString tutorPictureUrl(const TestService& service);

// What a sign-in asks for: the groups, the configuration and the account's data.
extern const QStringList signInCalls;
// The sign-in calls the service has seen, in the order they came.
QStringList signInCallsSeen(const TestService& service);
}
