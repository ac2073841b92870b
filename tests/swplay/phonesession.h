#pragma once

#include "eventrecorder.h"
#include "framecollector.h"
#include "phoneinfo.h"
#include "swplay.h"

#include <memory>

// A player with its data source, listener and display, set up the way the client sets up a phone's stream.
class PhoneSession {
public:
    PhoneSession(const PhoneInfo& phone, QSize displaySize, bool reconnectable = true);

    void start() { m_player->start(); }
    void stop() { m_player->stop(); }
    // stop(), then marks every later notification or frame as late.
    void stopAndClose();

    SWPlayer& player() { return *m_player; }
    SWDataSource& source() { return *m_source; }
    std::shared_ptr<SWDataSource>& sourcePointer() { return m_source; }
    EventRecorder& events() { return m_events; }
    FrameCollector& display() { return m_display; }

private:
    // Declared first: the player (which stops when destroyed) goes before them.
    EventRecorder m_events;
    FrameCollector m_display;
    std::unique_ptr<SWPlayer> m_player;
    std::shared_ptr<SWDataSource> m_source;
};
