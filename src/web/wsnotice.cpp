#include "wsnotice.h"

#include "globals.h"
#include "serviceaddress.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace {

// Whose page a client's handshake came from; others are refused.
enum class Source { Foreign, OwnPage, Service };

// Chromium sends exactly this Origin from pages loaded from qrc: addresses.
const QString ownPageOrigin = QStringLiteral("qrc:");

Source sourceOf(const QString& origin)
{
    if (origin == ownPageOrigin)
        return Source::OwnPage;
    return hasOrigin(QUrl(origin), BASE_URL) ? Source::Service : Source::Foreign;
}

// The map page sends the object text once more as a JSON string; reading it as one keeps quotes and backslashes
// inside address parts. Other texts get the old replacements.
QString unwrapLocation(const QString& wire)
{
    const QJsonArray wrapped = QJsonDocument::fromJson(QStringLiteral("[%1]").arg(wire).toUtf8()).array();
    if (wrapped.size() == 1 && wrapped.first().isString())
        return wrapped.first().toString();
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
{
    // Direct: the handshake waits for the answer.
    connect(m_server, &QWebSocketServer::originAuthenticationRequired, this, &WSNotice::authenticateOrigin,
            Qt::DirectConnection);
    connect(m_server, &QWebSocketServer::newConnection, this, &WSNotice::onNewConnection);
}

bool WSNotice::start(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        qDebug().noquote() << "Failed to start server: " + m_server->errorString();
        return false;
    }
    qDebug().noquote() << "Server started on port " + QString::number(port);
    return true;
}

quint16 WSNotice::port() const
{
    return m_server->isListening() ? m_server->serverPort() : defaultPort;
}

void WSNotice::authenticateOrigin(QWebSocketCorsAuthenticator* authenticator) const
{
    authenticator->setAllowed(sourceOf(authenticator->origin()) != Source::Foreign);
}

void WSNotice::onNewConnection()
{
    QWebSocket* socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    socket->setParent(this);
    m_clients.removeAll(nullptr);
    if (m_clients.size() >= maxConnections) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
    socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
    connect(socket, &QWebSocket::textMessageReceived, this, &WSNotice::processMessage);
    connect(socket, &QWebSocket::disconnected, this, &WSNotice::socketDisconnected);
    m_clients.append(socket);
}

void WSNotice::processMessage(QString message)
{
    auto* socket = qobject_cast<QWebSocket*>(sender());
    if (!socket)
        return;
    // Never the text: it can carry the user's location.
    qDebug() << "Message received";
    const Source source = sourceOf(socket->origin());
    if (message.contains(QLatin1String("lng")) && message.contains(QLatin1String("lat"))) {
        if (source == Source::OwnPage)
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
    m_clients.removeAll(socket);
    socket->deleteLater();
}
