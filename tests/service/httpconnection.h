#pragma once

#include "httprequestparser.h"

#include <QObject>

class QTcpSocket;
class ServiceState;
struct ServiceAction;
struct ServiceReply;

// Serves one request on one accepted socket, then closes it (every answer says "Connection: close").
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
    void reject(int status);
    void perform(const ServiceAction& action);
    void answer(const ServiceReply& reply);
    void settle();

    QTcpSocket* m_socket;
    ServiceState* m_state;
    const bool m_tls;
    HttpRequestParser m_parser{maxRequestBytes};
    QMetaObject::Connection m_reading;
    QString m_inFlightPath;
    bool m_inFlight = false;
};
