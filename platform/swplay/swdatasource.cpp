/*
 * Turns the data source's calls into stored settings or into wire messages for the phone. Login
 * and reconnect settings go into a SourceState that is shared with the player's worker, and the
 * status queries read from that same state. Each input call builds one complete message in a
 * buffer of its own and hands it to the state's input channel. Calls that return int pass on
 * whether it went out; the void ones drop that result, so their callers can't tell when there was
 * no session.
 */
#include "swplay.h"

#include "sourcestate.h"
#include "swprotocol.h"

#include <algorithm>

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string textOf(const char* s)
{
    return s ? std::string(s) : std::string();
}

// Input calls answer 0 when the message went out and 1 without a session.
template <typename Fill>
int sendInput(SourceState& state, swproto::Type type, Fill fill)
{
    std::vector<uint8_t> message;
    swproto::Writer writer(type, &message);
    fill(writer);
    // Must come after the fill, since it computes the payload length from what was written: a key
    // event's two integers give 8 bytes, 13 with the header.
    writer.finish();
    return state.channel().send(message) ? 0 : 1;
}

// Values go out in the order listed, four bytes each, so callers must list them in the order of
// the wire format.
void writeFloats(swproto::Writer& writer, std::initializer_list<float> values)
{
    for (float v : values)
        writer.f32(v);
}

void writeInts(swproto::Writer& writer, std::initializer_list<int> values)
{
    for (int v : values)
        writer.i32(v);
}

} // namespace

struct SWDataSource::Impl {
    std::shared_ptr<SourceState> state;
};

SWDataSource::SWDataSource(unsigned int, SWDataSourceListener* listener)
    : d(std::make_unique<Impl>())
{
    d->state = std::make_shared<SourceState>(listener);
}

// A player may still run with the state; it keeps its own reference.
SWDataSource::~SWDataSource() = default;

void SWDataSource::setLoginParams(const char* host, unsigned short port, int, const char* sessionKey,
                                  const char* instanceCode, int)
{
    // Filled in completely before it is stored, so the worker can't pick up a new host with an old
    // session key. The two unnamed integers are ignored.
    SourceState::Login login;
    login.host = textOf(host);
    login.port = port;
    login.sessionKey = textOf(sessionKey);
    login.instanceCode = textOf(instanceCode);
    d->state->setLogin(login);
}

void SWDataSource::setReconnectable(bool reconnectable)
{
    d->state->setReconnectable(reconnectable);
}

// Accepted for compatibility: the phones here stream at the level set with setVideoLevel().
void SWDataSource::setPlayParams(const char*, int, int, int, int, int, int, int, int, int, int, int, int)
{
}

void SWDataSource::setBusinessType(int)
{
}

bool SWDataSource::started() const
{
    // Only a snapshot: the session may end right after, so true doesn't promise that the next
    // input call returns 0.
    return d->state->live();
}

int SWDataSource::screenCast(int playType)
{
    return sendInput(*d->state, swproto::Type::ScreenCast, [&](swproto::Writer& w) { w.i32(playType); });
}

int SWDataSource::getScreenRotation() const
{
    // Stays 0 until a rotation has been stored.
    return d->state->rotation();
}

int SWDataSource::sendKeyEvent(int action, int keyCode)
{
    return sendInput(*d->state, swproto::Type::Key, [&](swproto::Writer& w) { writeInts(w, {action, keyCode}); });
}

int SWDataSource::sendInputString(const char* value, int len)
{
    // Null is accepted only with length 0, which sends a message with an empty payload.
    if (len < 0 || (!value && len > 0))
        return 1;
    // Callers hand over C strings and may count their terminator: the text ends at the first zero byte.
    const char* end = len > 0 ? std::find(value, value + len, '\0') : value;
    // For "ab" passed with length 3, end stops at the terminator and 2 bytes are sent.
    return sendInput(*d->state, swproto::Type::Text, [&](swproto::Writer& w) { w.bytes(value, size_t(end - value)); });
}

void SWDataSource::OnTouchEvent(int eventAction, int pointerCount, int x[], int y[], float force[])
{
    // An event with too many pointers is dropped whole, not cut to the limit.
    if (pointerCount <= 0 || uint32_t(pointerCount) > swproto::kMaxPointers || !x || !y || !force)
        return;
    sendInput(*d->state, swproto::Type::Touch, [&](swproto::Writer& w) {
        // The count precedes the 12-byte pointer entries so the receiver knows how many follow:
        // two pointers make 8 + 24 = 32 payload bytes.
        w.i32(eventAction).u32(uint32_t(pointerCount));
        for (int i = 0; i < pointerCount; ++i)
            w.i32(x[i]).i32(y[i]).f32(force[i]);
    });
}

int SWDataSource::sendInputLocation(float longitude, float latitude, float altitude, float floor,
                                    float horizontalAccuracy, float verticalAccuracy, float speed, float direction,
                                    const char* timestamp)
{
    return sendInput(*d->state, swproto::Type::Location, [&](swproto::Writer& w) {
        writeFloats(w, {longitude, latitude, altitude, floor, horizontalAccuracy, verticalAccuracy, speed, direction});
        // A null timestamp still writes its length field, as 0, so the payload is then 32 + 4 = 36
        // bytes.
        w.text(textOf(timestamp));
    });
}

void SWDataSource::sendInputGyro(float x, float y, float z)
{
    sendInput(*d->state, swproto::Type::Gyro, [&](swproto::Writer& w) { writeFloats(w, {x, y, z}); });
}

void SWDataSource::sendInputAccelerometer(float x, float y, float z)
{
    sendInput(*d->state, swproto::Type::Accel, [&](swproto::Writer& w) { writeFloats(w, {x, y, z}); });
}

void SWDataSource::setKeyboardParams(int type, int value)
{
    sendInput(*d->state, swproto::Type::KeyboardParams, [&](swproto::Writer& w) { writeInts(w, {type, value}); });
}

void SWDataSource::sendActiveKeyboard(int type, int active)
{
    sendInput(*d->state, swproto::Type::ActiveKeyboard, [&](swproto::Writer& w) { writeInts(w, {type, active}); });
}

int SWDataSource::setVideoLevel(int encodeType, int resolutionLevel, int width, int height, int videoQuality,
                                int bitrate, int fps)
{
    return sendInput(*d->state, swproto::Type::VideoLevel, [&](swproto::Writer& w) {
        writeInts(w, {encodeType, resolutionLevel, width, height, videoQuality, bitrate, fps});
    });
}

std::shared_ptr<SourceState> SWDataSource::state() const
{
    // SWPlayer, a friend, passes this reference to each worker it creates.
    return d->state;
}
