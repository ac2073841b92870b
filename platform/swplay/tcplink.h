#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class StopSignal;

// One TCP connection of the player. Reads are non-blocking and wait in poll() together with the stop
// signal; writes block for at most the send time-out, so an input call never hangs its caller.
class TcpLink {
public:
    enum class Status { Ok, Failed, Closed, TimedOut, Stopped };

    static constexpr int connectTimeoutMs = 5000;
    static constexpr int sendTimeoutMs = 500;

    TcpLink() = default;
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    Status connectTo(const std::string& host, uint16_t port, const StopSignal& stop);
    void close();
    int fd() const { return m_fd; }

    // Reads what is there (at most size bytes), waiting up to timeoutMs (-1: no limit) for the first byte.
    Status receive(uint8_t* data, size_t size, size_t* received, const StopSignal& stop, int timeoutMs);

    // Blocking write of everything, bounded by the socket's send time-out.
    static bool sendAll(int fd, const uint8_t* data, size_t size);

private:
    Status tryConnect(const void* address, unsigned addressLength, int family, const StopSignal& stop);
    static Status waitFor(int fd, short events, const StopSignal& stop, int timeoutMs);

    int m_fd = -1;
};
