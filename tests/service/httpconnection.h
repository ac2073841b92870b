#pragma once

#include "httprequestparser.h"
#include "servicebodyreader.h"

#include <QObject>
#include <QTimer>

#include <memory>

class QTcpSocket;
class ServiceState;
struct ServiceAction;
struct ServiceReply;

// Serves one request on one accepted socket, then closes it (the answer says "Connection: close") unless the
// reply holds it open or keeps it alive for the next request.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxRequestBytes = 4 * 1024 * 1024;

    // Takes ownership of the socket.
    HttpConnection(QTcpSocket* socket, ServiceState* state, bool tls, QObject* parent);
    ~HttpConnection() override;

private:
    void onReadyRead();
    ServiceRequest arrivedRequest() const;
    void dispatch();
    void startStream();
    void feedBody(const QByteArray& bytes);
    void endStream(ServiceBodyReader::Step step);
    void reject(int status);
    void awaitRelease(const ServiceAction& action);
    void checkRelease();
    void respond(const ServiceAction& action);
    void perform(const ServiceAction& action);
    void answer(const ServiceReply& reply);
    void sendBody(int bytesPerSecond);
    void pace(int bytesPerSecond);
    void sendSlice(int size);
    void endBody();
    void awaitNextRequest();
    void settle();

    QTcpSocket* m_socket;
    ServiceState* m_state;
    const bool m_tls;
    HttpRequestParser m_parser;
    // A streamed body: its reader and the bytes still to come; then the reader until its answer has gone out.
    std::unique_ptr<ServiceBodyReader> m_bodyReader;
    std::unique_ptr<ServiceBodyReader> m_finishingReader;
    qint64 m_bodyLeft = 0;
    QMetaObject::Connection m_reading;
    QString m_inFlightPath;
    bool m_headOnly = false; // a HEAD request: its reply without the body
    bool m_inFlight = false;
    // The part of the reply's body that goes out, and how much of it has.
    QByteArray m_body;
    int m_sent = 0;
    bool m_holdOpen = false;
    bool m_keepAlive = false;
    QTimer m_pacer;
    // The answer of a held request, and the tick that looks for its release.
    std::unique_ptr<ServiceAction> m_heldAction;
    QTimer m_releaseCheck;
};
