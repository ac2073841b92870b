/*
 * Opens one TCP connection, reads from it and writes to it, letting a stop signal cut short the
 * waits for connecting and for incoming data. connectTo resolves the host and passes each address
 * to tryConnect, which connects in non-blocking mode and then switches the socket to blocking.
 * receive still must not hang on that blocking socket, so it asks for each read without waiting
 * and leaves the waiting to waitFor, as tryConnect does. sendAll takes a bare descriptor and
 * relies on the send time-out that configure put on it.
 */
#include "tcplink.h"

#include "stopsignal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Polls in slices so a stop is seen even if the signal's pipe could not be created.
constexpr int pollSliceMs = 250;

void setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

void configure(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The time-out is split because tv_usec must stay below one million: 500 ms gives 0 s and
    // 500000 us.
    timeval timeout = {};
    timeout.tv_sec = TcpLink::sendTimeoutMs / 1000;
    timeout.tv_usec = (TcpLink::sendTimeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

} // namespace

TcpLink::~TcpLink()
{
    close();
}

TcpLink::Status TcpLink::connectTo(const std::string& host, uint16_t port, const StopSignal& stop)
{
    // An earlier connection is dropped first, as tryConnect overwrites m_fd and the old descriptor
    // would leak.
    close();
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return Status::Failed;
    Status status = Status::Failed;
    // Failed alone moves on to the next address; Stopped ends the loop like Ok, so a stop starts
    // no further attempts.
    for (addrinfo* a = found; a && status == Status::Failed; a = a->ai_next)
        status = tryConnect(a->ai_addr, a->ai_addrlen, a->ai_family, stop);
    ::freeaddrinfo(found);
    return status;
}

TcpLink::Status TcpLink::tryConnect(const void* address, unsigned addressLength, int family, const StopSignal& stop)
{
    m_fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return Status::Failed;
    Status status = Status::Ok;
    if (::connect(m_fd, static_cast<const sockaddr*>(address), addressLength) != 0) {
        // EINPROGRESS is the normal start of a non-blocking connect. The socket turns writable
        // when the attempt ends, whether it worked or not, so SO_ERROR has to tell the outcome.
        status = errno == EINPROGRESS ? waitFor(m_fd, POLLOUT, stop, connectTimeoutMs) : Status::Failed;
        int error = 0;
        socklen_t length = sizeof error;
        if (status == Status::Ok && (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0))
            status = Status::Failed;
    }
    // A time-out is reported as Failed so that connectTo tries the next address; each address thus
    // gets its own connectTimeoutMs.
    if (status != Status::Ok) {
        close();
        return status == Status::Stopped ? status : Status::Failed;
    }
    // sendAll needs a blocking socket: SO_SNDTIMEO has no effect on a non-blocking one, where a
    // full buffer fails at once.
    setBlocking(m_fd, true);
    configure(m_fd);
    return Status::Ok;
}

void TcpLink::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // -1 stands for no connection and makes a second close() harmless.
    m_fd = -1;
}

TcpLink::Status TcpLink::receive(uint8_t* data, size_t size, size_t* received, const StopSignal& stop, int timeoutMs)
{
    for (;;) {
        if (stop.raised())
            return Status::Stopped;
        const ssize_t n = ::recv(m_fd, data, size, MSG_DONTWAIT);
        if (n > 0) {
            *received = size_t(n);
            return Status::Ok;
        }
        // Zero means the peer has ended its side. A read of size 0 would return the same, so size
        // must be above 0.
        if (n == 0)
            return Status::Closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Status::Closed;
        // The full timeoutMs starts anew if a wake-up brings no data and the loop comes round
        // again.
        const Status waited = waitFor(m_fd, POLLIN, stop, timeoutMs);
        if (waited != Status::Ok)
            return waited;
    }
}

bool TcpLink::sendAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a broken connection into an error instead of a SIGPIPE that would end
        // the process. A send time-out also lands in the false return, possibly after part of the
        // data has gone out.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

TcpLink::Status TcpLink::waitFor(int fd, short events, const StopSignal& stop, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // With 600 ms left and no events the polls last about 250, 250 and 100 ms; a negative
        // timeoutMs repeats full slices without end.
        int slice = pollSliceMs;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Status::TimedOut;
            slice = int(std::min<long long>(left, pollSliceMs));
        }
        pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, slice);
        // Stop is looked at before readiness, so it wins when both come together.
        if (stop.raised())
            return Status::Stopped;
        if (ready < 0 && errno != EINTR)
            return Status::Failed;
        // POLLERR and POLLHUP count as ready too; the caller's next socket call then reports the
        // actual error.
        if (ready > 0 && fds[0].revents != 0)
            return Status::Ok;
    }
}
