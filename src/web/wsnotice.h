#pragma once
// The local WebSocket server through which the map page and the service's pages notify the client: a picked
// location, "upload" and "update". GUI thread only.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ListenRetry;
class QWebSocket;
class QWebSocketCorsAuthenticator;
class QWebSocketServer;

class WSNotice : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 9801;
    // At most this many clients at once: a further one takes the place of the one idle longest, the client's own
    // pages last, so that programs holding connections cannot keep the map page out.
    static constexpr int maxConnections = 8;
    static constexpr quint64 maxMessageBytes = 64 * 1024;
    // While the port is taken, listening is tried again this often.
    static constexpr int bindRetryMs = 1000;

    // The process-wide server, created on first use and destroyed at process exit.
    static WSNotice* instance();

    explicit WSNotice(QObject* parent = nullptr);

    // Listens on 127.0.0.1 only. When the port cannot be had it logs that once and tries again until it can.
    // True when listening now; a server that listens already stays on its port.
    Q_INVOKABLE bool start(quint16 port = defaultPort);
    // The port it listens on; 0 while it does not.
    quint16 port() const;
    // The secret the client's own pages put into their server address ("?pageKey=…"): only a page of the
    // client's resources (Origin "qrc:") that the client gave it counts as one of the client's own pages.
    QString pageKey() const;

signals:
    // The location's JSON object text.
    void gpsChangedSig(QString message);
    void uploadSig();
    void updateSig();
    // Listening began on `port`, at once or after the port was freed.
    void started(quint16 port);

private slots:
    void onNewConnection();
    void processMessage(QString message);
    void socketDisconnected();

private:
    // Whose page a client's handshake came from; others are refused.
    enum class Source { Foreign, OwnPage, Service };
    struct Client {
        QPointer<QWebSocket> socket;
        Source source;
        qint64 lastActiveMs; // on m_clock: its connection or its last message
    };

    bool listenOn(quint16 port, bool& failureLogged);
    void authenticateOrigin(QWebSocketCorsAuthenticator* authenticator) const;
    Source sourceOf(const QWebSocket* socket) const;
    void makeRoom();
    // Drops the entry of `socket` and those of sockets already gone.
    void forget(const QObject* socket);
    Client* clientOf(const QObject* socket);

    QWebSocketServer* m_server;
    ListenRetry* m_retry;
    QList<Client> m_clients;
    QString m_pageKey;
    QElapsedTimer m_clock;
};
