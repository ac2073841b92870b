#pragma once
// A small local HTTP server: "GET /update" is answered "ok", any other request 404. GUI thread only.

#include <QObject>

class ListenRetry;
class QTcpServer;
class QTcpSocket;

class HttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 defaultPort = 9623;
    // A request head (request line and headers) must end within this many bytes and this time, else the
    // connection is closed without an answer.
    static constexpr qint64 maxHeadBytes = 8 * 1024;
    static constexpr int headTimeoutMs = 5000;

    explicit HttpServer(QObject* parent);

    // Listens on 127.0.0.1 only; the result of the listen. When the port is taken it tries again every second
    // until it can have it.
    bool start(quint16 port);

private slots:
    void onNewConnection();
    void onReadyRead();

private:
    QByteArray answerTo(const QByteArray& head) const;

    QTcpServer* m_server;
    ListenRetry* m_retry;
};
