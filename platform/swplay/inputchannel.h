#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// The send side of the current session, shared by every thread that sends input. Without a session,
// messages are dropped. A send that fails or times out shuts the socket down, which ends the session
// on the player's thread (a half-sent message would leave the stream unusable).
class InputChannel {
public:
    void attach(int fd);
    // Returns once no send is in progress; the descriptor is not used afterwards.
    void detach();
    bool send(const std::vector<uint8_t>& message);

private:
    std::mutex m_mutex;
    int m_fd = -1;
};
