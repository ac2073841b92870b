#pragma once

#include "framedecoder.h"
#include "messagereader.h"
#include "tcplink.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

class FrameBuffer;
class SourceState;
class StopSignal;
class SWDataSourceListener;
class VideoDisplayWinBase;

// The player's thread: connects, logs in, receives, decodes and notifies, reconnecting where allowed.
// It ends on its own after a final notification, or when the stop signal is raised.
class PlayerWorker {
public:
    static constexpr int reconnectAttempts = 5;
    static constexpr int reconnectDelayMs = 300;
    // A phone that takes the connection but never answers the login counts as unreachable.
    static constexpr int loginTimeoutMs = 10000;

    // display and buffer may be null (frames are then read and dropped); both must outlive the worker.
    PlayerWorker(std::shared_ptr<SourceState> source, VideoDisplayWinBase* display, FrameBuffer* buffer,
                 const StopSignal& stop);
    ~PlayerWorker();
    PlayerWorker(const PlayerWorker&) = delete;
    PlayerWorker& operator=(const PlayerWorker&) = delete;

    void start();
    // Waits for the thread; the stop signal must have been raised (or the thread be ending by itself).
    void join();
    // Whether the caller is the thread of a worker using this stop signal (a call from a notification).
    static bool isWorkerThreadOf(const StopSignal& stop);
    // False once the thread has made its final notification or was stopped.
    bool running() const { return m_running; }

private:
    enum class Outcome { Accepted, Refused, Unreachable, Protocol, Lost, Stopped };

    void run();
    Outcome connectAndLogin();
    Outcome awaitLoginAnswer();
    Outcome serve();
    static Outcome failureOf(MessageReader::Status status, Outcome whenGone);
    bool dispatch();
    bool handleFrame(const uint8_t* payload, size_t length);
    bool handleRotation(const uint8_t* payload, size_t length);
    bool handleVideoSize(const uint8_t* payload, size_t length);
    void report(Outcome outcome, bool hadSession);
    // False when stopped during the pause.
    bool pause(int ms);
    template <typename Call>
    void notify(Call call);

    const std::shared_ptr<SourceState> m_source;
    SWDataSourceListener* const m_listener;
    VideoDisplayWinBase* const m_display;
    FrameBuffer* const m_buffer;
    const StopSignal& m_stop;
    TcpLink m_link;
    MessageReader m_reader;
    FrameDecoder m_decoder;
    std::string m_text;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};
