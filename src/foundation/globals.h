#pragma once
// Constants and login state shared by the whole client.

#include "userinfo.h"

#include <QString>

class QTextCodec;

extern const QString APP_VERSION;

// Service origin (scheme and host, no trailing slash). Web routes use BASE_URL, API calls BASE_URL_ALT;
// both come from ORVANTA_BASE_URL when it is set. Written only at start-up, before any worker runs.
extern QString BASE_URL;
extern QString BASE_URL_ALT;
void setServiceOrigin(const QString& origin);

// The product web site (its pages, such as "/announcement.html", and its domain in texts) and the maker's web
// host (the notice text): origins without a trailing slash, from ORVANTA_SITE_URL and ORVANTA_MAKER_URL when set.
QString productSiteOrigin();
// The site's host name, as texts show it ("www.example.com").
QString productSiteDomain();
QString makerHostOrigin();

extern const QString ICON_CLOSE;
extern const QString ICON_MAX;
extern const QString ICON_MAX_TO_MIN;
extern const QString ICON_MIN;

extern QTextCodec* const gbkCodec;

// Server token that the connection-data fetch compares a device's token with; "set.ini" key
// "partnerCredential" overrides the built-in default.
QString partnerCredential();

// Login state: read from any thread, written on the GUI thread; both hand out copies under a lock.
QString loginToken();
void setLoginToken(const QString& token);
UserInfo userInfo();
void setUserInfo(const UserInfo& info);

// Secrets in log lines: the first 4 characters and "…".
QString maskSecret(const QString& secret);
// `text` with every occurrence of the login token masked, in every form a reply may carry it: plain,
// JSON-escaped or percent-encoded (either case), also mixed. Every log line that may hold it goes through here.
QString redactToken(const QString& text);

// File name of one of our programs from its base name ("reporter" -> "reporter.exe" on Windows).
QString programFileName(const QString& baseName);
