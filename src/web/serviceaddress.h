#pragma once
// Rules on addresses of the service's pages: whose pages are ours, and the login token a page hands back.

#include <QString>
#include <QStringList>
#include <QUrl>

// True when `url` has the scheme, host and port of `origin` (an origin such as BASE_URL).
bool hasOrigin(const QUrl& url, const QString& origin);

// Whether an embedded view may go to `url`. The client's own loads go where the client sends them. A page's own
// navigations never reach the client's resources (qrc:) or local files; in the view's main frame they stay on
// `origins`.
bool navigationAllowed(const QUrl& url, bool byClient, bool mainFrame, const QStringList& origins);

// The login token in a page address of `origin`: the text after "?token=" up to the next "&" or "#".
// Empty when the address is of another origin, holds no "?token=", holds an empty token or ends with "#/".
QString capturedToken(const QUrl& url, const QString& origin);

// The token in a refresh reply: only a non-empty string member "token" of a JSON object counts.
QString tokenFromReply(const QString& reply);
