#include "servicelistener.h"

#include "httpconnection.h"
#include "servicestate.h"

#include <QSslSocket>

#include <unistd.h>

ServiceListener::ServiceListener(ServiceState* state, const QSslConfiguration& tls, QObject* parent)
    : QTcpServer(parent)
    , m_state(state)
    , m_tls(tls)
{
}

void ServiceListener::incomingConnection(qintptr descriptor)
{
    // A dropped connection is closed before any byte is read, so a TLS client fails its handshake.
    if (m_state->takeDrop()) {
        ::close(int(descriptor));
        return;
    }
    if (QTcpSocket* socket = adopt(descriptor))
        new HttpConnection(socket, m_state, !m_tls.isNull(), this);
}

QTcpSocket* ServiceListener::adopt(qintptr descriptor)
{
    QTcpSocket* socket = m_tls.isNull() ? new QTcpSocket(this) : new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return nullptr;
    }
    if (auto* tlsSocket = qobject_cast<QSslSocket*>(socket)) {
        tlsSocket->setSslConfiguration(m_tls);
        tlsSocket->startServerEncryption();
    }
    return socket;
}
