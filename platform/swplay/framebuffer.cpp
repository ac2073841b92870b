#include "framebuffer.h"

#include "swprotocol.h"

void FrameBuffer::allocate(int width, int height)
{
    const int maxSide = int(swproto::kMaxSide);
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
        return;
    {
        // Asked again for the size it has (every relayout does): the pixels stay, the next frame replaces them.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_pixels && width == m_width && height == m_height)
            return;
    }
    // Allocated before taking the lock so a frame being written is not held up by the allocation.
    std::unique_ptr<uint32_t[]> pixels(new uint32_t[size_t(width) * size_t(height)]());
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pixels.swap(pixels);
    m_width = width;
    m_height = height;
}

void FrameBuffer::setVideo(int width, int height, int64_t timestampUs)
{
    m_videoWidth = width;
    m_videoHeight = height;
    m_timestampUs = timestampUs;
}
