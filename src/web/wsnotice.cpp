/*
 * Runs a WebSocket server on the loopback address and turns text messages from accepted pages into
 * Qt signals. A connection is checked twice: by its origin during the handshake, then by origin
 * and page key once it is pending, after which it is listed with its source and the time of its
 * last activity. That list decides which client gives way when the server is full and whose
 * messages may report a location. Entries leave it on disconnect, on eviction or when their socket
 * is found destroyed.
 */
#include "wsnotice.h"

#include "globals.h"
#include "listenretry.h"
#include "serviceaddress.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>
#include <utility>

namespace {

// Chromium sends exactly this Origin from pages loaded from qrc: addresses.
const QString ownPageOrigin = QStringLiteral("qrc:");
const QString pageKeyItem = QStringLiteral("pageKey");

bool isServiceOrigin(const QString& origin)
{
    return hasOrigin(QUrl(origin), BASE_URL);
}

QString newPageKey()
{
    // Four 32-bit words from the system's random source are 16 bytes, written as 32 hex digits,
    // which need no escaping in a query.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// The map page sends the object text once more as a JSON string; reading it as one keeps quotes and backslashes
// inside address parts. Other texts get the old replacements.
QString unwrapLocation(const QString& wire)
{
    // The brackets make a document of the text, since a bare string is none to the parser. The
    // wire text "{\"lng\":1}" with its outer quotes becomes a one-string array and gives
    // {"lng":1}; an object without quotes gives an element that is no string and goes on to the
    // replacements.
    const QJsonArray wrapped = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(wire).toUtf8()).array();
    if (wrapped.size() == 1 && wrapped.first().isString())
        return wrapped.first().toString();
    // Turns an object quoted inside another text into a plain one: {"p":"{\"lng\":1}"} loses its
    // backslashes, then the quotes around the inner braces, and ends as {"p":{"lng":1}}.
    QString text = wire;
    text.remove(QLatin1Char('\\'));
    text.replace(QLatin1String("\"{"), QLatin1String("{"));
    text.replace(QLatin1String("}\""), QLatin1String("}"));
    return text;
}

} // namespace

WSNotice* WSNotice::instance()
{
    static WSNotice notice;
    return &notice;
}

WSNotice::WSNotice(QObject* parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(QStringLiteral("WSNotice Server"), QWebSocketServer::NonSecureMode, this))
    , m_retry(new ListenRetry(bindRetryMs, this))
    , m_pageKey(newPageKey())
{
    // The clients' activity times are all readings of this clock, so it has to run before the
    // first connection.
    m_clock.start();
    // Direct: the handshake waits for the answer.
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this, &WSNotice::authenticateOrigin,
            Qt::DirectConnection);
    connect(m_server, &QWebSocketServer::newConnection, this, &WSNotice::onNewConnection);
}

bool WSNotice::start(quint16 port)
{
    if (m_server->isListening())
        return true;
    return m_retry->run([this, port, failureLogged = false]() mutable { return listenOn(port, failureLogged); });
}

bool WSNotice::listenOn(quint16 port, bool& failureLogged)
{
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        // exchange() sets the flag and returns its former value: the first failure reads false and
        // logs, later ones read true and stay silent.
        if (!std::exchange(failureLogged, true))
            qDebug().noquote() << "Failed to start server: " + m_server->errorString() + " (trying again)";
        return false;
    }
    qDebug().noquote() << "Server started on port " + QString::number(port);
    emit started(port);
    return true;
}

quint16 WSNotice::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QString WSNotice::pageKey() const
{
    return m_pageKey;
}

void WSNotice::authenticateOrigin(QWebSocketCorsAuthenticator* authenticator) const
{
    const QString origin = authenticator->origin();
    // A qrc: page passes here even without the key; sourceOf() sorts it out after the handshake.
    authenticator->setAllowed(origin == ownPageOrigin || isServiceOrigin(origin));
}

WSNotice::Source WSNotice::sourceOf(const QWebSocket* socket) const
{
    const QString origin = socket->origin();
    if (origin == ownPageOrigin) {
        // Any document of the resources sends this Origin; only the key tells the page the client loaded.
        const QString key = QUrlQuery(socket->requestUrl()).queryItemValue(pageKeyItem);
        // A request without the item gives an empty key, which cannot equal the 32 digits of
        // m_pageKey.
        return key == m_pageKey ? Source::OwnPage : Source::Foreign;
    }
    return isServiceOrigin(origin) ? Source::Service : Source::Foreign;
}

void WSNotice::onNewConnection()
{
    QWebSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    // Taken over from the QWebSocketServer; from here on this class ends the socket itself, on
    // refusal, eviction or disconnect.
    socket->setParent(this);
    const Source source = sourceOf(socket);
    if (source == Source::Foreign) {
        // No signal is connected yet, so socketDisconnected() will not run for this socket and its
        // deletion is asked for here.
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Comes after the source check, so a refused connection costs no client its place, and before
    // the append, so the list stays within maxConnections.
    makeRoom();
    socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    connect(socket, &QWebSocket::textMessageReceived, this, &WSNotice::processMessage);
    connect(socket, &QWebSocket::disconnected, this, &WSNotice::socketDisconnected);
    m_clients.append({socket, source, m_clock.elapsed()});
}

void WSNotice::makeRoom()
{
    // With null only entries whose socket is already gone are dropped; they must not count as
    // taken places.
    forget(nullptr);
    if (m_clients.size() < maxConnections)
        return;
    // Pairs compare by their first part and false sorts before true: a service page active at 900
    // ms goes before an own page last active at 100 ms. An own page goes only when no service page
    // is left in the list.
    const auto rank = [](const Client& c) { return std::make_pair(c.source == Source::OwnPage, c.lastActiveMs); };
    const auto oldest = std::min_element(m_clients.begin(), m_clients.end(),
                                         [&rank](const Client& a, const Client& b) { return rank(a) < rank(b); });
    QWebSocket* socket = oldest->socket;
    // The entry is erased first because abort() can emit disconnected at once, and forget() would
    // then change the list under the iterator.
    m_clients.erase(oldest);
    socket->abort();
    socket->deleteLater();
}

void WSNotice::forget(const QObject* socket)
{
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [socket](const Client& c) { return !c.socket || c.socket.data() == socket; }),
                    m_clients.end());
}

// The result points into m_clients and holds only until the list changes. The test of `socket`
// keeps a null sender from matching an entry whose QPointer has become null.
WSNotice::Client* WSNotice::clientOf(const QObject* socket)
{
    const auto found = std::find_if(m_clients.begin(), m_clients.end(),
                                    [socket](const Client& c) { return socket && c.socket.data() == socket; });
    return found == m_clients.end() ? nullptr : &*found;
}

void WSNotice::processMessage(QString message)
{
    // An evicted socket lives on until its deferred deletion; a message it still delivers finds no
    // entry and is dropped.
    Client* client = clientOf(sender());
    if (!client)
        return;
    client->lastActiveMs = m_clock.elapsed();
    // Never the text: it can carry the user's location.
    qDebug() << "Message received";
    // Locations are tested first, so that an address containing "update" is not taken for the
    // update notice. One from a service page ends here without a signal. "upload" must be the
    // whole text, while "update" may stand anywhere in it.
    if (message.contains(QLatin1String("lng")) && message.contains(QLatin1String("lat"))) {
        if (client->source == Source::OwnPage)
            emit gpsChangedSig(unwrapLocation(message));
    } else if (message == QLatin1String("upload")) {
        emit uploadSig();
    } else if (message.contains(QLatin1String("update"))) {
        emit updateSig();
    }
}

void WSNotice::socketDisconnected()
{
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    forget(socket);
    socket->deleteLater();
}
