/*
 * Sends whole messages under one mutex through a borrowed descriptor, so messages from different
 * threads do not interleave.
 */
#include "inputchannel.h"

#include "tcplink.h"

#include <sys/socket.h>

void InputChannel::attach(int fd)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_fd = fd;
}

void InputChannel::detach()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_fd = -1;
}

bool InputChannel::send(const std::vector<uint8_t>& message)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_fd < 0)
        return false;
    if (TcpLink::sendAll(m_fd, message.data(), message.size()))
        return true;
    ::shutdown(m_fd, SHUT_RDWR);
    // Later sends are dropped at once; closing the descriptor is left to its owner.
    m_fd = -1;
    return false;
}
