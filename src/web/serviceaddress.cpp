/*
 * Tests whether an address belongs to an origin and builds the other address rules on it.
 * navigationAllowed asks hasOrigin for a page's own main-frame moves, and capturedToken takes
 * nothing from an address that fails it.
 */
#include "serviceaddress.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

} // namespace

bool hasOrigin(const QUrl& url, const QString& origin)
{
    const QUrl base(origin);
    return url.isValid() && base.isValid() && !url.host().isEmpty()
        && url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0
        && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && effectivePort(url) == effectivePort(base);
}

bool navigationAllowed(const QUrl& url, bool byClient, bool mainFrame, const QStringList& origins)
{
    if (byClient)
        return true;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc") || scheme == QLatin1String("file"))
        return false;
    // Subframes may go to other origins; with an empty list the main frame goes nowhere by itself.
    return !mainFrame
        || std::any_of(origins.cbegin(), origins.cend(), [&url](const QString& origin) { return hasOrigin(url, origin); });
}

QString capturedToken(const QUrl& url, const QString& origin)
{
    const QString marker = QStringLiteral("?token=");
    const QString text = url.toString();
    const int at = text.indexOf(marker);
    if (!hasOrigin(url, origin) || at < 0 || text.endsWith(QLatin1String("#/")))
        return {};
    const QString rest = text.mid(at + marker.size());
    int end = rest.indexOf(QLatin1Char('&'));
    const int hash = rest.indexOf(QLatin1Char('#'));
    // The nearer end wins: "abc#/x&y" is cut at 3, not 6. With neither sign end stays -1, and
    // left(-1) returns everything.
    if (end < 0 || (hash >= 0 && hash < end))
        end = hash;
    return rest.left(end);
}

QString tokenFromReply(const QString& reply)
{
    const QJsonValue token = QJsonDocument::fromJson(reply.toUtf8()).object().value(QLatin1String("token"));
    return token.isString() ? token.toString() : QString();
}
