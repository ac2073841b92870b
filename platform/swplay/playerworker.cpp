/*
 * Runs one playback connection on its own thread: connect, log in, then read messages until the
 * session ends. run() drives this loop and decides from the Outcome whether to reconnect, report
 * or leave silently. Messages go from the reader through dispatch() to the frame buffer and
 * display or to the listener, and both kinds of callback run on the worker's thread. The stop
 * signal is handed to the connecting and reading calls and also cuts the reconnect delay short.
 */
#include "playerworker.h"

#include "framebuffer.h"
#include "sourcestate.h"
#include "stopsignal.h"
#include "swplay.h"

#include <mutex>

#include <poll.h>

namespace {

// Set by each worker's thread for itself before its first notification.
thread_local const PlayerWorker* currentWorker = nullptr;

// Ends the session's side effects however serve() is left.
class SessionScope {
public:
    SessionScope(SourceState& source, TcpLink& link)
        : m_source(source)
        , m_link(link)
    {
        // The channel gets its descriptor before the source is marked live, so input sent in
        // response to going live has a session to use.
        m_source.channel().attach(m_link.fd());
        m_source.setLive(true);
    }
    ~SessionScope()
    {
        m_source.setLive(false);
        // Must come before the close: detach() waits for a send in progress, and afterwards no
        // sender can hit a descriptor number the system has reused.
        m_source.channel().detach();
        m_link.close();
    }
    SessionScope(const SessionScope&) = delete;
    SessionScope& operator=(const SessionScope&) = delete;

private:
    SourceState& m_source;
    TcpLink& m_link;
};

int errorCode(bool refused, bool malformed, int otherwise)
{
    if (refused)
        return SW_ERR_REFUSED;
    return malformed ? SW_ERR_PROTOCOL : otherwise;
}

} // namespace

PlayerWorker::PlayerWorker(std::shared_ptr<SourceState> source, VideoDisplayWinBase* display, FrameBuffer* buffer,
                           const StopSignal& stop)
    : m_source(std::move(source))
    , m_listener(m_source->listener())
    , m_display(display)
    , m_buffer(buffer)
    , m_stop(stop)
{
}

PlayerWorker::~PlayerWorker()
{
    // join() does not raise the stop signal, so without one this waits until run() ends by itself.
    // It must not happen on the worker's own thread, which cannot join itself.
    join();
}

void PlayerWorker::start()
{
    // Set before the thread exists, so a run that ends at once cannot have its false overwritten.
    m_running = true;
    m_thread = std::thread([this] {
        currentWorker = this;
        run();
        m_running = false;
    });
}

bool PlayerWorker::isWorkerThreadOf(const StopSignal& stop)
{
    // Compares the address of the signal, not its state. On threads that are not workers
    // currentWorker is null and the answer is false.
    return currentWorker && &currentWorker->m_stop == &stop;
}

void PlayerWorker::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

template <typename Call>
void PlayerWorker::notify(Call call)
{
    if (!m_listener)
        return;
    // The listener is the caller's code: an exception from it must not take the player's thread down.
    try {
        call(*m_listener);
    } catch (...) {
    }
}

void PlayerWorker::run()
{
    notify([](SWDataSourceListener& l) { l.onConnecting(); });
    bool hadSession = false;
    int attempt = 0;
    for (;;) {
        Outcome outcome = connectAndLogin();
        if (outcome == Outcome::Accepted) {
            hadSession = true;
            // The count covers consecutive failures only. With a limit of 3, a first connection is
            // tried up to four times, and a session lost later gets three new tries.
            attempt = 0;
            outcome = serve();
        }
        // A requested stop ends the thread without a final callback.
        if (outcome == Outcome::Stopped)
            return;
        // A refused login or a protocol error is final; only an unreachable or lost peer is worth
        // another try.
        const bool retry = (outcome == Outcome::Unreachable || outcome == Outcome::Lost)
            && m_source->reconnectable() && attempt < reconnectAttempts;
        if (!retry) {
            report(outcome, hadSession);
            return;
        }
        ++attempt;
        notify([attempt](SWDataSourceListener& l) { l.onReconnecting(attempt); });
        if (!pause(reconnectDelayMs))
            return;
    }
}

PlayerWorker::Outcome PlayerWorker::connectAndLogin()
{
    // Bytes left from the previous connection would otherwise be read as the start of the new
    // stream.
    m_reader.reset();
    const SourceState::Login login = m_source->login();
    const TcpLink::Status connected = m_link.connectTo(login.host, login.port, m_stop);
    if (connected != TcpLink::Status::Ok)
        return connected == TcpLink::Status::Stopped ? Outcome::Stopped : Outcome::Unreachable;
    std::vector<uint8_t> message;
    swproto::Writer(swproto::Type::Login, &message).text(login.instanceCode).text(login.sessionKey).finish();
    const Outcome outcome = TcpLink::sendAll(m_link.fd(), message.data(), message.size()) ? awaitLoginAnswer()
                                                                                            : Outcome::Unreachable;
    // Only an accepted link is passed on to serve(), whose SessionScope closes it; the other
    // outcomes have to close it here.
    if (outcome != Outcome::Accepted)
        m_link.close();
    return outcome;
}

PlayerWorker::Outcome PlayerWorker::awaitLoginAnswer()
{
    const MessageReader::Status status = m_reader.next(m_link, m_stop, loginTimeoutMs);
    // No answer within the time limit counts as unreachable, so it can be retried, unlike a
    // refusal.
    if (status != MessageReader::Status::Message)
        return failureOf(status, Outcome::Unreachable);
    // The answer is exactly one byte, 0 or 1. The length is tested before the byte is read.
    if (m_reader.type() != uint8_t(swproto::Type::LoginResult) || m_reader.length() != 1 || m_reader.payload()[0] > 1)
        return Outcome::Protocol;
    return m_reader.payload()[0] == 1 ? Outcome::Accepted : Outcome::Refused;
}

PlayerWorker::Outcome PlayerWorker::serve()
{
    // Destroyed on return, so the source is no longer live and the link is closed before run()
    // reports the end or announces a reconnect.
    SessionScope session(*m_source, m_link);
    notify([](SWDataSourceListener& l) { l.onConnected(); });
    for (;;) {
        const MessageReader::Status status = m_reader.next(m_link, m_stop, -1);
        if (status != MessageReader::Status::Message)
            return failureOf(status, Outcome::Lost);
        if (!dispatch())
            return Outcome::Protocol;
    }
}

// How reading ended when no message came: a closed or silent link means `whenGone`.
PlayerWorker::Outcome PlayerWorker::failureOf(MessageReader::Status status, Outcome whenGone)
{
    switch (status) {
    case MessageReader::Status::Malformed:
        return Outcome::Protocol;
    case MessageReader::Status::Stopped:
        return Outcome::Stopped;
    default:
        return whenGone;
    }
}

// Returning false ends the session as a protocol error. That includes types valid elsewhere, such
// as a second LoginResult.
bool PlayerWorker::dispatch()
{
    const uint8_t* payload = m_reader.payload();
    const size_t length = m_reader.length();
    switch (swproto::Type(m_reader.type())) {
    case swproto::Type::Frame:
        return handleFrame(payload, length);
    case swproto::Type::Rotation:
        return handleRotation(payload, length);
    case swproto::Type::VideoSize:
        return handleVideoSize(payload, length);
    case swproto::Type::PlayInfo:
        // The payload has no terminating zero, so it is copied to get a C string. The clipboard
        // text below is passed with its length instead and points into the reader's buffer, which
        // the next read may overwrite.
        m_text.assign(reinterpret_cast<const char*>(payload), length);
        notify([this](SWDataSourceListener& l) { l.onPlayInfo(m_text.c_str()); });
        return true;
    case swproto::Type::Clipboard:
        notify([&](SWDataSourceListener& l) { l.onRemoteClipboard(reinterpret_cast<const char*>(payload), int(length)); });
        return true;
    default:
        return false;
    }
}

bool PlayerWorker::handleFrame(const uint8_t* payload, size_t length)
{
    swproto::Reader reader(payload, length);
    swproto::FrameHeader header;
    // Checked before the display is considered, so a malformed frame ends the session even when
    // nothing is shown.
    if (!swproto::readFrameHeader(&reader, &header) || !FrameDecoder::valid(header, reader.position(), reader.left()))
        return false;
    if (!m_display)
        return true;
    bool written = false;
    {
        // Held through the decode so that allocate() cannot swap the pixels or change the size
        // halfway. It is released before onFrame(), which may then take the lock itself.
        std::lock_guard<FrameBuffer> lock(*m_buffer);
        if (uint32_t* pixels = m_buffer->pixels()) {
            m_decoder.decode(header, reader.position(), reader.left(), pixels, m_buffer->width(), m_buffer->height());
            written = true;
        }
        // The frame's own size and time are recorded even when no pixels have been allocated yet.
        m_buffer->setVideo(int(header.width), int(header.height), header.sentUs);
    }
    if (!written)
        return true;
    // A display that throws loses this frame, not the stream.
    try {
        m_display->onFrame();
    } catch (...) {
    }
    return true;
}

bool PlayerWorker::handleRotation(const uint8_t* payload, size_t length)
{
    swproto::Reader reader(payload, length);
    uint32_t rotation = 0;
    if (!reader.u32(&rotation) || !reader.atEnd() || rotation > 3)
        return false;
    // Stored before the listener is told, so a listener that asks the source already gets the new
    // value.
    m_source->setRotation(int(rotation));
    notify([rotation](SWDataSourceListener& l) { l.onScreenRotation(int(rotation)); });
    return true;
}

bool PlayerWorker::handleVideoSize(const uint8_t* payload, size_t length)
{
    swproto::Reader reader(payload, length);
    uint32_t width = 0;
    uint32_t height = 0;
    // Trailing bytes are rejected like missing ones. The frame buffer keeps its size here; only
    // the listener hears of the change.
    if (!reader.u32(&width) || !reader.u32(&height) || !reader.atEnd() || width == 0 || height == 0
        || width > swproto::kMaxSide || height > swproto::kMaxSide)
        return false;
    notify([width, height](SWDataSourceListener& l) { l.onVideoSizeChanged(int(width), int(height)); });
    return true;
}

void PlayerWorker::report(Outcome outcome, bool hadSession)
{
    const bool refused = outcome == Outcome::Refused;
    const bool malformed = outcome == Outcome::Protocol;
    // Whether any session was ever accepted selects the callback: a worker that once connected
    // reports onDisconnected even if its last reconnect attempt was what failed.
    if (!hadSession) {
        const int code = errorCode(refused, malformed, SW_ERR_CONNECT);
        notify([code](SWDataSourceListener& l) { l.onConnectFailed(code); });
        return;
    }
    const int code = errorCode(refused, malformed, SW_ERR_LOST);
    const char* text = refused ? "session key refused" : malformed ? "protocol error" : "connection lost";
    notify([code, text](SWDataSourceListener& l) { l.onDisconnected(code, text); });
}

bool PlayerWorker::pause(int ms)
{
    // Sleeps on the stop signal's descriptor, so raising it ends the delay early. The poll result
    // does not matter because raised() gives the answer.
    pollfd wake = {m_stop.fd(), POLLIN, 0};
    ::poll(&wake, 1, ms);
    return !m_stop.raised();
}
