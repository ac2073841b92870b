#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

class ServiceState;

// Accepts connections for the service; with a non-null TLS configuration every
// connection is wrapped in a server-side QSslSocket.
class ServiceListener : public QTcpServer {
    Q_OBJECT
public:
    ServiceListener(ServiceState* state, const QSslConfiguration& tls, QObject* parent);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QTcpSocket* adopt(qintptr descriptor);

    ServiceState* m_state;
    const QSslConfiguration m_tls;
};
