/*
 * Collects received bytes in one buffer and hands out complete messages in place. Unread bytes lie
 * between m_begin and m_end, and one receive may bring several messages, which later next() calls
 * return without touching the link.
 */
#include "messagereader.h"

#include "swprotocol.h"

#include <cstring>

namespace {

constexpr size_t initialBufferSize = 64 * 1024;
// A buffer grown for one huge message is given back once it is empty again.
constexpr size_t shrinkAbove = 8 * 1024 * 1024;

MessageReader::Status statusOf(TcpLink::Status status)
{
    switch (status) {
    case TcpLink::Status::TimedOut:
        return MessageReader::Status::TimedOut;
    case TcpLink::Status::Stopped:
        return MessageReader::Status::Stopped;
    default:
        return MessageReader::Status::Closed;
    }
}

} // namespace

MessageReader::MessageReader()
    : m_buffer(initialBufferSize)
{
}

void MessageReader::reset()
{
    m_begin = m_end = m_consumed = 0;
}

MessageReader::Status MessageReader::next(TcpLink& link, const StopSignal& stop, int timeoutMs)
{
    // The previous message is released only now, which keeps its payload in place between calls.
    m_begin += m_consumed;
    m_consumed = 0;
    for (;;) {
        const size_t buffered = m_end - m_begin;
        size_t total = swproto::kHeaderSize;
        if (buffered >= swproto::kHeaderSize) {
            // The length is checked before it is used, so a bad header cannot make the buffer
            // grow.
            if (!headerValid())
                return Status::Malformed;
            total += swproto::loadU32(m_buffer.data() + m_begin);
            if (buffered >= total) {
                m_type = m_buffer[m_begin + 4];
                m_length = total - swproto::kHeaderSize;
                m_consumed = total;
                return Status::Message;
            }
        }
        makeRoom(total);
        size_t received = 0;
        const TcpLink::Status status =
            link.receive(m_buffer.data() + m_end, m_buffer.size() - m_end, &received, stop, timeoutMs);
        // A partial message stays buffered, so a call after a timeout carries on with it. The
        // timeout applies to each receive, not to the whole message.
        if (status != TcpLink::Status::Ok)
            return statusOf(status);
        m_end += received;
    }
}

bool MessageReader::headerValid() const
{
    const uint8_t* header = m_buffer.data() + m_begin;
    return swproto::loadU32(header) <= swproto::kMaxPayload && swproto::isPhoneMessage(header[4]);
}

void MessageReader::makeRoom(size_t total)
{
    if (m_begin == m_end) {
        m_begin = m_end = 0;
        if (m_buffer.size() > shrinkAbove && total <= initialBufferSize) {
            m_buffer.resize(initialBufferSize);
            m_buffer.shrink_to_fit();
        }
    }
    if (m_begin + total <= m_buffer.size())
        return;
    // With 65536 bytes, m_begin 65000, m_end 65500 and a total of 1000, the 500 buffered bytes
    // move to the front and no growth is needed.
    const size_t buffered = m_end - m_begin;
    std::memmove(m_buffer.data(), m_buffer.data() + m_begin, buffered);
    m_begin = 0;
    m_end = buffered;
    if (m_buffer.size() < total)
        m_buffer.resize(total);
}
