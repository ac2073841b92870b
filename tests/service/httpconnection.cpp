/*
 * Takes a socket from request to reply on the event loop. Arriving bytes go to the parser until it
 * reports a whole request, a failure or a streaming body, which lead to dispatch(), reject() or a
 * body reader. ServiceState decides what becomes of a dispatched request: it may be held, delayed,
 * dropped, stalled or answered. An answer is a head followed by a body sent at once or in timed
 * slices. settle() reports a request in flight as finished; then the connection closes or resets
 * the parser for the next request.
 */
#include "httpconnection.h"

#include "servicestate.h"

#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace {

// A paced body goes out in one slice per tick of about this length.
constexpr int paceTickMs = 50;
// A held request looks this often whether the test's thread has released it.
constexpr int releaseCheckMs = 10;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Content-Length is the size of the full body even when answer() sends less of it, so a HEAD reply
// still states the size and a client can tell that a body was cut short.
QByteArray serializeHead(const ServiceReply& reply)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
        + "\r\nContent-Type: " + reply.contentType
        + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    return head + (reply.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n");
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, ServiceState* state, bool tls, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_state(state)
    , m_tls(tls)
    , m_parser(maxRequestBytes, [state](const ServiceRequest& head) { return state->streamsBody(head); })
{
    socket->setParent(this);
    m_reading = connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    // deleteLater() because these signals come from the socket, a child that must not be destroyed
    // while it is emitting.
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, this, &QObject::deleteLater);
    // Deletion waits for the event loop, so both timers stop right away to keep a tick from
    // working on a closed socket.
    connect(socket, &QTcpSocket::disconnected, &m_pacer, &QTimer::stop);
    connect(socket, &QTcpSocket::disconnected, &m_releaseCheck, &QTimer::stop);
    connect(&m_releaseCheck, &QTimer::timeout, this, &HttpConnection::checkRelease);
}

HttpConnection::~HttpConnection()
{
    // A stalled or held-open request, or one whose client left early, is still in flight here.
    settle();
}

void HttpConnection::onReadyRead()
{
    if (m_bodyReader) {
        feedBody(m_socket->readAll());
        return;
    }
    const HttpRequestParser::Status status = m_parser.feed(m_socket->readAll());
    // Sent before the status is looked at: the client may hold its body back until this line, and
    // returning on Incomplete first would leave both sides waiting.
    if (m_parser.takeContinueRequest())
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    if (status == HttpRequestParser::Status::Incomplete)
        return;
    if (status == HttpRequestParser::Status::Streaming) {
        startStream();
        return;
    }
    // Later bytes stay in the socket's buffer until awaitNextRequest() connects again.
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
    request.peerPort = m_socket->peerPort();
    request.timeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    return request;
}

void HttpConnection::dispatch()
{
    ServiceRequest request = arrivedRequest();
    const ServiceAction action = m_state->receive(request);
    m_inFlightPath = request.path;
    m_headOnly = request.method == "HEAD";
    m_inFlight = true;
    if (action.hold != 0)
        awaitRelease(action);
    else
        respond(action);
}

void HttpConnection::startStream()
{
    ServiceRequest request = arrivedRequest();
    m_bodyReader = m_state->openStream(request);
    m_inFlightPath = request.path;
    m_inFlight = true;
    m_bodyLeft = m_parser.bodyLength();
    // Body bytes that came with the head go first; with a body length of 0 this call also ends the
    // stream.
    feedBody(m_parser.takeBuffered());
}

void HttpConnection::feedBody(const QByteArray& bytes)
{
    // Bytes beyond the declared length are cut off: with 10 left and 16 arrived, the reader gets
    // 10 and the stream ends.
    const qint64 size = qMin(qint64(bytes.size()), m_bodyLeft);
    m_bodyLeft -= size;
    const ServiceBodyReader::Step step
        = size > 0 ? m_bodyReader->take(bytes.constData(), size) : ServiceBodyReader::Step::More;
    if (step != ServiceBodyReader::Step::More || m_bodyLeft == 0)
        endStream(step);
}

void HttpConnection::endStream(ServiceBodyReader::Step step)
{
    disconnect(m_reading);
    switch (step) {
    case ServiceBodyReader::Step::More:
        // More at this point means the whole body was taken. The move empties m_bodyReader, so a
        // next request reaches the parser, and keeps the reader alive until it calls back.
        m_finishingReader = std::move(m_bodyReader);
        m_finishingReader->finish(this, [this](const ServiceReply& reply) { answer(reply); });
        break;
    case ServiceBodyReader::Step::Drop:
        m_bodyReader.reset();
        settle();
        m_socket->abort();
        break;
    case ServiceBodyReader::Step::Stall:
        m_bodyReader.reset();
        break; // in flight until the client gives up or the service stops
    }
}

void HttpConnection::reject(int status)
{
    // Without a parsed head there is no method or path to record.
    if (m_parser.hasHead()) {
        ServiceRequest request = arrivedRequest();
        m_state->record(request);
    }
    ServiceReply reply = ServiceReply::json(QString::fromLatin1(reasonPhrase(status)), QJsonValue());
    reply.status = status;
    answer(reply);
}

void HttpConnection::awaitRelease(const ServiceAction& action)
{
    m_heldAction = std::make_unique<ServiceAction>(action);
    m_releaseCheck.start(releaseCheckMs);
}

void HttpConnection::checkRelease()
{
    if (m_state->holding(m_inFlightPath, m_heldAction->hold))
        return;
    m_releaseCheck.stop();
    // Moved to a local first: answering can lead straight to the next request on this connection,
    // whose own hold would replace m_heldAction.
    const std::unique_ptr<ServiceAction> action = std::move(m_heldAction);
    respond(*action);
}

void HttpConnection::respond(const ServiceAction& action)
{
    // The timer copies the action, which the caller may destroy before it fires; with `this` as
    // context it does not fire once the connection is gone.
    if (action.delayMs > 0)
        QTimer::singleShot(action.delayMs, this, [this, action] { perform(action); });
    else
        perform(action);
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
    // With a body of 1000 bytes and sentBytes 400, the head says 1000 and 400 go out; a negative
    // sentBytes sends everything.
    m_body = m_headOnly ? QByteArray() : reply.sentBytes < 0 ? reply.body : reply.body.left(reply.sentBytes);
    m_holdOpen = reply.holdOpen;
    m_keepAlive = reply.keepAlive;
    const int bytesPerSecond = reply.bytesPerSecond;
    if (reply.stallMs > 0)
        QTimer::singleShot(reply.stallMs, this, [this, bytesPerSecond] { sendBody(bytesPerSecond); });
    else
        sendBody(bytesPerSecond);
}

void HttpConnection::sendBody(int bytesPerSecond)
{
    if (bytesPerSecond > 0)
        pace(bytesPerSecond);
    else
        sendSlice(m_body.size());
}

void HttpConnection::pace(int bytesPerSecond)
{
    // Whole bytes per tick: slow rates tick less often instead.
    const int slice = qMax(1, int(qint64(bytesPerSecond) * paceTickMs / 1000));
    connect(&m_pacer, &QTimer::timeout, this, [this, slice] { sendSlice(slice); });
    // At 100000 bytes per second the slice is 5000 bytes every 50 ms; at 3 it is 1 byte every 333
    // ms.
    m_pacer.start(int(qint64(slice) * 1000 / bytesPerSecond));
}

void HttpConnection::sendSlice(int size)
{
    m_socket->write(m_body.mid(m_sent, size));
    // May step past the end, as mid() returns only what is left: 12 bytes in slices of 5 go out as
    // 5, 5 and 2. An empty body ends on the first call.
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
    // Has to come before the next request, which overwrites m_inFlightPath.
    settle();
    if (m_keepAlive)
        awaitNextRequest();
    else
        m_socket->disconnectFromHost();
}

void HttpConnection::awaitNextRequest()
{
    m_parser.reset();
    m_body.clear();
    m_sent = 0;
    m_keepAlive = false;
    m_reading = connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    // readyRead is not emitted again for bytes that arrived while it was disconnected.
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

void HttpConnection::settle()
{
    // Several paths may end the same request; the exchange lets only the first of them call
    // finish().
    if (std::exchange(m_inFlight, false))
        m_state->finish(m_inFlightPath);
}
