#pragma once
// The local WebSocket server through which the map page and the service's pages notify the client: a picked
// location, "upload" and "update". GUI thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWebSocket;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

class WSNotice : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 9801;
    // At most this many clients at once; a further one is closed as it comes.
    static constexpr int maxConnections = 8;
    static constexpr quint64 maxMessageBytes = 64 * 1024;

    // The process-wide server, created on first use and destroyed at process exit.
    static WSNotice* instance();

    explicit WSNotice(QObject* parent = nullptr);

    // Listens on 127.0.0.1 only; false (and a log line) when the port cannot be had. Nothing retries.
    Q_INVOKABLE bool start(quint16 port = defaultPort);
    // The port it listens on; the default port while it does not (the map page keeps trying that one).
    quint16 port() const;

signals:
    // The location's JSON object text.
    void gpsChangedSig(QString message);
    void uploadSig();
    void updateSig();

private slots:
    void onNewConnection();
    void processMessage(QString message);
    void socketDisconnected();

private:
    void authenticateOrigin(QWebSocketCorsAuthenticator* authenticator) const;

    QWebSocketServer* m_server;
    QList<QPointer<QWebSocket>> m_clients;
};
