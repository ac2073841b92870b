#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

// The pixels behind a display: an ARGB32 buffer at the destination size plus what the last frame said
// about itself. Every accessor except lock()/unlock() expects the caller to hold the lock.
class FrameBuffer {
public:
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

    // Takes the lock itself; ignores sizes outside 1..maxSide.
    void allocate(int width, int height);

    uint32_t* pixels() const { return m_pixels.get(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int videoWidth() const { return m_videoWidth; }
    int videoHeight() const { return m_videoHeight; }
    int64_t timestampUs() const { return m_timestampUs; }
    void setVideo(int width, int height, int64_t timestampUs);

private:
    std::mutex m_mutex;
    std::unique_ptr<uint32_t[]> m_pixels;
    int m_width = 0;
    int m_height = 0;
    int m_videoWidth = 0;
    int m_videoHeight = 0;
    int64_t m_timestampUs = 0;
};
