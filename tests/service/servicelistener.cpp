/*
 * Turns accepted descriptors into sockets and hands each to an HttpConnection that lives under an
 * owner object. The plain listener is its own owner and serves on its own thread; the spreading
 * one posts the same serve() call to a worker's owner, so the socket is created on the thread that
 * will use it.
 */
#include "servicelistener.h"

#include "httpconnection.h"
#include "servicestate.h"

#include <QSslSocket>
#include <QThread>

#include <openssl/crypto.h>

#include <unistd.h>

ServiceListener::ServiceListener(ServiceState* state, const QSslConfiguration& tls, QObject* parent)
    : QTcpServer(parent)
    , m_state(state)
    , m_tls(tls)
{
}

void ServiceListener::incomingConnection(qintptr descriptor)
{
    serve(descriptor, this);
}

void ServiceListener::serve(qintptr descriptor, QObject* owner)
{
    // A dropped connection is closed before any byte is read, so a TLS client fails its handshake.
    if (m_state->takeDrop()) {
        ::close(int(descriptor));
        return;
    }
    if (QTcpSocket* socket = adopt(descriptor, owner))
        new HttpConnection(socket, m_state, !m_tls.isNull(), owner);
}

QTcpSocket* ServiceListener::adopt(qintptr descriptor, QObject* owner)
{
    QTcpSocket* socket = m_tls.isNull() ? new QTcpSocket(owner) : new QSslSocket(owner);
    // A socket that fails to take the descriptor does not close it, so that is done here.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return nullptr;
    }
    if (auto* tlsSocket = qobject_cast<QSslSocket*>(socket)) {
        // The configuration has to be set before the handshake starts, as it carries the
        // certificate and key.
        tlsSocket->setSslConfiguration(m_tls);
        tlsSocket->startServerEncryption();
    }
    return socket;
}

ServingThread::ServingThread() : m_thread(std::make_unique<QThread>()), m_owner(new QObject)
{
    // The owner has no parent, which moveToThread() requires.
    m_owner->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_owner, &QObject::deleteLater);
    m_thread->start();
}

ServingThread::~ServingThread()
{
    // Runs before quit() because it needs the thread's event loop, and blocks until the sockets
    // are deleted on their own thread. Destroying a ServingThread from that same thread would
    // deadlock.
    QMetaObject::invokeMethod(
        m_owner,
        [owner = m_owner] {
            // A copy of the list, because each deleted child removes itself from the owner's own.
            const QObjectList served = owner->children();
            qDeleteAll(served);
            OPENSSL_thread_stop();
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

SpreadListener::SpreadListener(ServiceState* state, const QSslConfiguration& tls, int threads, QObject* parent)
    : ServiceListener(state, tls, parent)
{
    // At least one thread is needed, as the choice of worker divides by their number.
    for (int i = 0; i < threads; ++i)
        m_workers.push_back(std::make_unique<ServingThread>());
}

SpreadListener::~SpreadListener()
{
    // Stops accepting first. The workers are then joined while the base class still exists, whose
    // state and TLS configuration their queued serve() calls read.
    close();
}

void SpreadListener::incomingConnection(qintptr descriptor)
{
    // With three workers, connections go to 0, 1, 2, 0 and so on.
    QObject* const owner = m_workers[m_next++ % m_workers.size()]->owner();
    QMetaObject::invokeMethod(owner, [this, descriptor, owner] { serve(descriptor, owner); }, Qt::QueuedConnection);
}
