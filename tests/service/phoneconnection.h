#pragma once

#include "phoneinput.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <vector>

class QTcpSocket;

// One client of a simulated phone: reads its login and input messages and writes the phone's messages.
// A client that breaks the protocol is dropped.
class PhoneConnection : public QObject {
    Q_OBJECT
public:
    static constexpr uint32_t maxMessageBytes = 1024 * 1024;

    // Takes ownership of the socket.
    PhoneConnection(QTcpSocket* socket, QObject* parent);

    bool loggedIn() const { return m_state == State::LoggedIn; }
    // Logged in and not cut off from frames by a fault.
    bool streaming() const { return loggedIn() && m_streaming; }

    void accept();
    void refuse();
    void stopStreaming() { m_streaming = false; }
    // False while the previous frames are still queued, so a slow client skips frames instead of piling them up.
    bool readyForFrame(size_t frameBytes) const;
    void send(const uint8_t* data, size_t size);
    void send(const std::vector<uint8_t>& message) { send(message.data(), message.size()); }
    // Sends what it has, then closes.
    void closeAfter(const uint8_t* data, size_t size);
    void abort();

signals:
    void loginRequested(const QString& instanceCode, const QString& key);
    void inputReceived(const PhoneInput& input);
    void closed();

private:
    enum class State { AwaitingLogin, Answering, LoggedIn, Refused };

    void onReadyRead();
    // False when the client broke the protocol.
    bool handle(uint8_t type, const uint8_t* payload, size_t size);
    bool handleLogin(const uint8_t* payload, size_t size);

    QTcpSocket* m_socket;
    QByteArray m_buffer;
    State m_state = State::AwaitingLogin;
    bool m_streaming = true;
};
