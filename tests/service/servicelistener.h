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

// A thread that serves connections. What it serves lives under owner() and, when the thread ends, is deleted
// on it together with the thread's OpenSSL state: Qt's threads are detached, so wait() returns before the
// thread's exit handlers, which free that state, have run, and a process ending meanwhile would lose it.
class ServingThread {
public:
    ServingThread();
    ~ServingThread();
    QObject* owner() const { return m_owner; }

private:
    std::unique_ptr<QThread> m_thread;
    QObject* m_owner;
};

// A listener whose connections are served on threads of their own, taken in turn, so that each connection's
// TLS is decrypted on its own core, as a storage host spreads its clients. Only for routes whose handlers are
// thread-safe (the upload host's).
class SpreadListener : public ServiceListener {
    Q_OBJECT
public:
    SpreadListener(ServiceState* state, const QSslConfiguration& tls, int threads, QObject* parent);
    ~SpreadListener() override;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::vector<std::unique_ptr<ServingThread>> m_workers;
    size_t m_next = 0;
};
