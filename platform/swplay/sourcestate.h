#pragma once

#include "inputchannel.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class SWDataSourceListener;

// Everything of a data source that its player's thread needs. Shared with that thread, so the data source
// may be destroyed while a player still runs with it.
class SourceState {
public:
    struct Login {
        std::string host;
        uint16_t port = 0;
        std::string sessionKey;
        std::string instanceCode;
    };

    explicit SourceState(SWDataSourceListener* listener)
        : m_listener(listener)
    {
    }

    SWDataSourceListener* listener() const { return m_listener; }
    InputChannel& channel() { return m_channel; }

    void setLogin(const Login& login);
    Login login() const;

    void setReconnectable(bool reconnectable) { m_reconnectable = reconnectable; }
    bool reconnectable() const { return m_reconnectable; }
    void setLive(bool live) { m_live = live; }
    bool live() const { return m_live; }
    void setRotation(int rotation) { m_rotation = rotation; }
    int rotation() const { return m_rotation; }

private:
    SWDataSourceListener* const m_listener;
    InputChannel m_channel;
    mutable std::mutex m_mutex;
    Login m_login;
    std::atomic<bool> m_reconnectable{false};
    std::atomic<bool> m_live{false};
    std::atomic<int> m_rotation{0};
};
