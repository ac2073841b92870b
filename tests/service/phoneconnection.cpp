/*
 * Cuts one socket's byte stream into messages, each a header with length and type followed by a
 * payload, and takes the client through its login. A login goes out as a signal and waits for
 * accept() or refuse(); input counts only after accept(). Decoded input also leaves by signal, and
 * a malformed message ends the connection.
 */
#include "phoneconnection.h"

#include "phoneinputdecoder.h"
#include "swprotocol.h"

#include <QTcpSocket>

#include <chrono>

PhoneConnection::PhoneConnection(QTcpSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
{
    m_socket->setParent(this);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &PhoneConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &PhoneConnection::closed);
}

void PhoneConnection::accept()
{
    std::vector<uint8_t> message;
    swproto::Writer(swproto::Type::LoginResult, &message).u8(1).finish();
    send(message);
    m_state = State::LoggedIn;
}

void PhoneConnection::refuse()
{
    std::vector<uint8_t> message;
    swproto::Writer(swproto::Type::LoginResult, &message).u8(0).finish();
    // Set before closing: input that still arrives is then ignored, where an abort() would throw
    // away the queued refusal.
    m_state = State::Refused;
    closeAfter(message.data(), message.size());
}

bool PhoneConnection::readyForFrame(size_t frameBytes) const
{
    // Up to one frame's worth may still wait: with frameBytes 40000, 40000 queued bytes pass and
    // 40001 do not.
    return m_socket->bytesToWrite() <= qint64(frameBytes);
}

void PhoneConnection::send(const uint8_t* data, size_t size)
{
    m_socket->write(reinterpret_cast<const char*>(data), qint64(size));
}

void PhoneConnection::closeAfter(const uint8_t* data, size_t size)
{
    m_streaming = false;
    send(data, size);
    m_socket->disconnectFromHost();
}

void PhoneConnection::abort()
{
    m_socket->abort();
}

void PhoneConnection::onReadyRead()
{
    m_buffer += m_socket->readAll();
    while (m_buffer.size() >= int(swproto::kHeaderSize)) {
        const auto* header = reinterpret_cast<const uint8_t*>(m_buffer.constData());
        const uint32_t length = swproto::loadU32(header);
        // Checked before the payload is complete, so an absurd length is not waited for and the
        // sum below cannot overflow.
        if (length > maxMessageBytes || !swproto::isClientMessage(header[4])) {
            abort();
            return;
        }
        // The partial message stays in the buffer until a later readyRead brings the rest.
        if (uint32_t(m_buffer.size()) < swproto::kHeaderSize + length)
            return;
        if (!handle(header[4], header + swproto::kHeaderSize, length)) {
            abort();
            return;
        }
        // Removed only after handling, because header and payload point into the buffer.
        m_buffer.remove(0, int(swproto::kHeaderSize + length));
    }
}

bool PhoneConnection::handle(uint8_t type, const uint8_t* payload, size_t size)
{
    if (type == uint8_t(swproto::Type::Login))
        return handleLogin(payload, size);
    // A refused client's late input is ignored; input before the login breaks the protocol.
    if (m_state == State::Refused)
        return true;
    PhoneInput input;
    if (m_state != State::LoggedIn || !PhoneInputDecoder::decode(type, payload, size, &input))
        return false;
    input.timeUs = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
    input.timeMs = input.timeUs / 1000;
    emit inputReceived(input);
    return true;
}

bool PhoneConnection::handleLogin(const uint8_t* payload, size_t size)
{
    swproto::Reader reader(payload, size);
    std::string code;
    std::string key;
    if (m_state != State::AwaitingLogin || !reader.text(&code) || !reader.text(&key) || !reader.atEnd())
        return false;
    // Changed before the signal: a directly connected slot may call accept() or refuse() at once,
    // and the state they set must last.
    m_state = State::Answering;
    emit loginRequested(QString::fromStdString(code), QString::fromStdString(key));
    return true;
}
