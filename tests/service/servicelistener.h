#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>
#include <vector>

class QThread;
class ServiceState;

// Accepts connections for the service; with a non-null TLS configuration every
// connection is wrapped in a server-side QSslSocket.
class ServiceListener : public QTcpServer {
    Q_OBJECT
public:
    ServiceListener(ServiceState* state, const QSslConfiguration& tls, QObject* parent);

protected:
    void incomingConnection(qintptr descriptor) override;
    // Serves the connection under `owner`, on the owner's thread.
    void serve(qintptr descriptor, QObject* owner);

private:
    QTcpSocket* adopt(qintptr descriptor, QObject* owner);

    ServiceState* m_state;
    const QSslConfiguration m_tls;
};

// A listener whose connections are served on threads of their own, taken in turn, so that each connection's
// TLS is decrypted on its own core, as a storage host spreads its clients. Only for routes whose handlers are
// thread-safe (the upload host's).
class SpreadListener : public ServiceListener {
    Q_OBJECT
public:
    SpreadListener(ServiceState* state, const QSslConfiguration& tls, int threads, QObject* parent);
    // Ends the connections and the OpenSSL state of each thread on that thread, then the threads.
    ~SpreadListener() override;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Worker {
        std::unique_ptr<QThread> thread;
        QObject* owner = nullptr; // what the thread serves
    };
    std::vector<Worker> m_workers;
    size_t m_next = 0;
};
