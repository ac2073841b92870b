#include "httpconnection.h"

#include "servicestate.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray serialize(const ServiceReply& reply)
{
    return "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
        + "\r\nContent-Type: " + reply.contentType
        + "\r\nContent-Length: " + QByteArray::number(reply.body.size())
        + "\r\nConnection: close\r\n\r\n" + reply.body;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, ServiceState* state, bool tls, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_state(state)
    , m_tls(tls)
{
    socket->setParent(this);
    m_reading = connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, this, &QObject::deleteLater);
}

HttpConnection::~HttpConnection()
{
    settle();
}

void HttpConnection::onReadyRead()
{
    const HttpRequestParser::Status status = m_parser.feed(m_socket->readAll());
    if (m_parser.takeContinueRequest())
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    if (status == HttpRequestParser::Status::Incomplete)
        return;
    disconnect(m_reading);
    if (status == HttpRequestParser::Status::Complete)
        dispatch();
    else
        reject(m_parser.failureStatus());
}

ServiceRequest HttpConnection::arrivedRequest() const
{
    ServiceRequest request = m_parser.request();
    request.tls = m_tls;
    return request;
}

void HttpConnection::dispatch()
{
    ServiceRequest request = arrivedRequest();
    const ServiceAction action = m_state->receive(request);
    m_inFlightPath = request.path;
    m_inFlight = true;
    if (action.delayMs > 0)
        QTimer::singleShot(action.delayMs, this, [this, action] { perform(action); });
    else
        perform(action);
}

void HttpConnection::reject(int status)
{
    if (m_parser.hasHead()) {
        ServiceRequest request = arrivedRequest();
        m_state->record(request);
    }
    ServiceReply reply = ServiceReply::json(QString::fromLatin1(reasonPhrase(status)), QJsonValue());
    reply.status = status;
    answer(reply);
}

void HttpConnection::perform(const ServiceAction& action)
{
    switch (action.kind) {
    case ServiceAction::Kind::Answer:
        answer(action.reply);
        break;
    case ServiceAction::Kind::Drop:
        settle();
        m_socket->disconnectFromHost();
        break;
    case ServiceAction::Kind::Stall:
        // Stays in flight until the client gives up or the service stops.
        break;
    }
}

void HttpConnection::answer(const ServiceReply& reply)
{
    settle();
    m_socket->write(serialize(reply));
    m_socket->disconnectFromHost();
}

void HttpConnection::settle()
{
    if (std::exchange(m_inFlight, false))
        m_state->finish(m_inFlightPath);
}
