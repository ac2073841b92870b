#include "httpconnection.h"

#include "servicestate.h"

#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace {

// A paced body goes out in one slice per tick of about this length.
constexpr int paceTickMs = 50;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray serializeHead(const ServiceReply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
        + "\r\nContent-Type: " + reply.contentType
        + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    return head + "Connection: close\r\n\r\n";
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
    connect(socket, &QTcpSocket::disconnected, &m_pacer, &QTimer::stop);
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
    request.timeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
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
    m_socket->write(serializeHead(reply));
    m_body = reply.sentBytes < 0 ? reply.body : reply.body.left(reply.sentBytes);
    m_holdOpen = reply.holdOpen;
    if (reply.bytesPerSecond > 0)
        pace(reply.bytesPerSecond);
    else
        sendSlice(m_body.size());
}

void HttpConnection::pace(int bytesPerSecond)
{
    // Whole bytes per tick: slow rates tick less often instead.
    const int slice = qMax(1, int(qint64(bytesPerSecond) * paceTickMs / 1000));
    connect(&m_pacer, &QTimer::timeout, this, [this, slice] { sendSlice(slice); });
    m_pacer.start(int(qint64(slice) * 1000 / bytesPerSecond));
}

void HttpConnection::sendSlice(int size)
{
    m_socket->write(m_body.mid(m_sent, size));
    m_sent += size;
    if (m_sent >= m_body.size())
        endBody();
}

void HttpConnection::endBody()
{
    m_pacer.stop();
    // A held connection stays in flight until the client gives up or the service stops.
    if (m_holdOpen)
        return;
    settle();
    m_socket->disconnectFromHost();
}

void HttpConnection::settle()
{
    if (std::exchange(m_inFlight, false))
        m_state->finish(m_inFlightPath);
}
