#pragma once
// Wire format between the player (swplay) and a phone. Plain C++, shared by both sides.
//
// Every message: u32 payload length, u8 type, payload. Integers are little-endian, floats are IEEE-754
// binary32 sent as their u32 bit pattern, texts are u32 byte count + UTF-8 bytes (no terminating zero).
// A payload is at most kMaxPayload bytes; a reader rejects longer ones before buffering them.
//
// Client -> phone
//   Login          text instance code, text session key                  (first message, once)
//   Touch          i32 action (0 down, 1 up, 2 move), u32 n, n x (i32 x, i32 y, f32 force), n <= kMaxPointers
//   Key            i32 action, i32 key code
//   Text           UTF-8 bytes (the rest of the payload), no zero byte: the player ends a text at its first one
//   Location       f32 longitude, latitude, altitude, floor, horizontal accuracy, vertical accuracy,
//                  speed, direction; text timestamp
//   Gyro, Accel    f32 x, y, z
//   KeyboardParams i32 type, i32 value
//   ActiveKeyboard i32 type, i32 active
//   VideoLevel     i32 encode type, resolution level, width, height, quality, bitrate, fps
//   ScreenCast     i32 play type
//
// Phone -> client
//   LoginResult    u8 1 accepted, 0 refused (the phone's first message; it closes after a refusal)
//   Frame          u32 width, u32 height, u32 frame number, i64 send time (µs since the epoch, system clock),
//                  u8 encoding, pixel data. Sides are 1..kMaxSide. Pixels are ARGB32 values (0xAARRGGBB):
//                    Raw        width*height u32 pixels, row by row
//                    RunLength  (u32 count, u32 pixel) runs, row by row; the counts add up to width*height
//   Rotation       u32 rotation 0..3 (quarter turns)
//   VideoSize      u32 width, u32 height
//   PlayInfo       UTF-8 text (the rest of the payload), e.g. "fps=30"
//   Clipboard      UTF-8 text (the rest of the payload)

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace swproto {

constexpr uint32_t kMaxPayload = 64u * 1024 * 1024;
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kMaxPointers = 16;
constexpr size_t kHeaderSize = 5;
constexpr size_t kFrameHeaderSize = 21;
constexpr size_t kRunSize = 8;

enum class Type : uint8_t {
    Login = 1,
    LoginResult = 2,
    Frame = 3,
    Rotation = 4,
    VideoSize = 5,
    PlayInfo = 6,
    Clipboard = 7,
    Touch = 16,
    Key = 17,
    Text = 18,
    Location = 19,
    Gyro = 20,
    Accel = 21,
    KeyboardParams = 22,
    ActiveKeyboard = 23,
    VideoLevel = 24,
    ScreenCast = 25,
};

enum class Encoding : uint8_t { Raw = 0, RunLength = 1 };

inline bool isPhoneMessage(uint8_t type)
{
    return type >= uint8_t(Type::LoginResult) && type <= uint8_t(Type::Clipboard);
}

inline bool isClientMessage(uint8_t type)
{
    return type == uint8_t(Type::Login) || (type >= uint8_t(Type::Touch) && type <= uint8_t(Type::ScreenCast));
}

inline uint32_t loadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storeU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Appends one message to a buffer; finish() fills in the length.
class Writer {
public:
    Writer(Type type, std::vector<uint8_t>* out)
        : m_out(out)
        , m_start(out->size())
    {
        m_out->resize(m_start + kHeaderSize);
        (*m_out)[m_start + 4] = uint8_t(type);
    }

    Writer& u8(uint8_t v)
    {
        m_out->push_back(v);
        return *this;
    }
    Writer& u32(uint32_t v)
    {
        const size_t at = m_out->size();
        m_out->resize(at + 4);
        storeU32(m_out->data() + at, v);
        return *this;
    }
    Writer& i32(int32_t v) { return u32(uint32_t(v)); }
    Writer& i64(int64_t v) { return u32(uint32_t(uint64_t(v))).u32(uint32_t(uint64_t(v) >> 32)); }
    Writer& f32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return u32(bits);
    }
    Writer& bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        m_out->insert(m_out->end(), p, p + size);
        return *this;
    }
    Writer& text(const std::string& s) { return u32(uint32_t(s.size())).bytes(s.data(), s.size()); }

    // Returns the whole message's size.
    size_t finish()
    {
        const size_t size = m_out->size() - m_start;
        storeU32(m_out->data() + m_start, uint32_t(size - kHeaderSize));
        return size;
    }

private:
    std::vector<uint8_t>* m_out;
    size_t m_start;
};

// Bounds-checked reading of a payload; every read fails once the payload is exhausted.
class Reader {
public:
    Reader(const uint8_t* data, size_t size)
        : m_p(data)
        , m_left(size)
    {
    }

    bool u8(uint8_t* v)
    {
        if (m_left < 1)
            return false;
        *v = *m_p;
        advance(1);
        return true;
    }
    bool u32(uint32_t* v)
    {
        if (m_left < 4)
            return false;
        *v = loadU32(m_p);
        advance(4);
        return true;
    }
    bool i32(int32_t* v)
    {
        uint32_t u;
        if (!u32(&u))
            return false;
        *v = int32_t(u);
        return true;
    }
    bool i64(int64_t* v)
    {
        uint32_t lo;
        uint32_t hi;
        if (m_left < 8 || !u32(&lo) || !u32(&hi))
            return false;
        *v = int64_t(uint64_t(hi) << 32 | lo);
        return true;
    }
    bool f32(float* v)
    {
        uint32_t bits;
        if (!u32(&bits))
            return false;
        std::memcpy(v, &bits, sizeof bits);
        return true;
    }
    bool text(std::string* s)
    {
        uint32_t size;
        if (m_left < 4 || loadU32(m_p) > m_left - 4)
            return false;
        u32(&size);
        s->assign(reinterpret_cast<const char*>(m_p), size);
        advance(size);
        return true;
    }

    // The rest of the payload, as raw bytes.
    std::string rest()
    {
        std::string s(reinterpret_cast<const char*>(m_p), m_left);
        advance(m_left);
        return s;
    }

    const uint8_t* position() const { return m_p; }
    size_t left() const { return m_left; }
    bool atEnd() const { return m_left == 0; }

private:
    void advance(size_t n)
    {
        m_p += n;
        m_left -= n;
    }

    const uint8_t* m_p;
    size_t m_left;
};

struct FrameHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t number = 0;
    int64_t sentUs = 0;
    uint8_t encoding = 0;
};

// Reads the fixed part of a frame; the reader is left at the pixel data.
inline bool readFrameHeader(Reader* reader, FrameHeader* h)
{
    return reader->u32(&h->width) && reader->u32(&h->height) && reader->u32(&h->number) && reader->i64(&h->sentUs)
        && reader->u8(&h->encoding);
}

inline void writeFrameHeader(Writer* writer, const FrameHeader& h)
{
    writer->u32(h.width).u32(h.height).u32(h.number).i64(h.sentUs).u8(h.encoding);
}

} // namespace swproto
