#pragma once

#include "swprotocol.h"
#include "tcplink.h"

#include <cstdint>
#include <vector>

// Cuts the phone's byte stream into messages. The buffer grows to the largest message seen (capped by the
// protocol) and is reused, so a steady stream of frames allocates nothing.
class MessageReader {
public:
    enum class Status { Message, Closed, Malformed, TimedOut, Stopped };

    MessageReader();

    // Drops everything buffered (a new connection).
    void reset();
    // Waits up to timeoutMs (-1: no limit) for data; the message stays valid until the next call.
    Status next(TcpLink& link, const StopSignal& stop, int timeoutMs);

    uint8_t type() const { return m_type; }
    const uint8_t* payload() const { return m_buffer.data() + m_begin + swproto::kHeaderSize; }
    size_t length() const { return m_length; }

private:
    bool headerValid() const;
    // Makes room after the buffered bytes for the rest of a message of `total` bytes.
    void makeRoom(size_t total);

    std::vector<uint8_t> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    size_t m_consumed = 0;
    uint8_t m_type = 0;
    size_t m_length = 0;
};
