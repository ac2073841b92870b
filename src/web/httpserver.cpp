#include "httpserver.h"

#include "listenretry.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

const QByteArray okAnswer = QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nok");
const QByteArray notFoundAnswer =
    QByteArrayLiteral("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\nNot Found");
const QByteArray headEnd = QByteArrayLiteral("\r\n\r\n");
constexpr int retryMs = 1000;

// The value of header `name` in a request head, empty when it has none.
QByteArray headerValue(const QByteArray& head, const QByteArray& name)
{
    const QList<QByteArray> lines = head.split('\n');
    for (int k = 1; k < lines.size(); ++k) {
        const int colon = lines[k].indexOf(':');
        if (colon > 0 && lines[k].left(colon).trimmed().toLower() == name)
            return lines[k].mid(colon + 1).trimmed();
    }
    return {};
}

// Only a Host of this machine's loopback name and our port: a page elsewhere that rebinds its name to
// 127.0.0.1 still sends its own name.
bool isOwnHost(const QByteArray& host, quint16 port)
{
    const QByteArray suffix = ':' + QByteArray::number(port);
    return host == "127.0.0.1" + suffix || host.toLower() == "localhost" + suffix;
}

} // namespace

HttpServer::HttpServer(QObject* parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_retry(new ListenRetry(retryMs, this))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

bool HttpServer::start(quint16 port)
{
    return m_retry->run([this, port] { return m_server->listen(QHostAddress::LocalHost, port); });
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // A head longer than the cap fills the buffer without its end and is refused.
        socket->setReadBufferSize(maxHeadBytes);
        connect(socket, &QTcpSocket::readyRead, this, &HttpServer::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(headTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

void HttpServer::onReadyRead()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray received = socket->peek(maxHeadBytes);
    const int end = received.indexOf(headEnd);
    if (end < 0) {
        if (received.size() >= maxHeadBytes)
            socket->abort();
        return;
    }
    socket->readAll();
    socket->write(answerTo(received.left(end)));
    socket->disconnectFromHost();
}

QByteArray HttpServer::answerTo(const QByteArray& head) const
{
    const bool update = head.startsWith("GET /update ");
    return update && isOwnHost(headerValue(head, "host"), m_server->serverPort()) ? okAnswer : notFoundAnswer;
}
