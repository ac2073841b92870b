/*
 * Passes frame size, locking, pixel access and timestamps on to a FrameBuffer kept in a private
 * Impl. The buffer is given its size by setDstFormat, which uses just the width and height of its
 * four arguments.
 */
#include "swplay.h"

#include "framebuffer.h"

struct VideoDisplayWinBase::Impl {
    FrameBuffer buffer;
};

VideoDisplayWinBase::VideoDisplayWinBase()
    : d(std::make_unique<Impl>())
{
}

// Defined here, where Impl is a complete type, because destroying it through its smart pointer
// needs the full definition.
VideoDisplayWinBase::~VideoDisplayWinBase() = default;

void VideoDisplayWinBase::setDstFormat(int, int width, int height, int)
{
    d->buffer.allocate(width, height);
}

void VideoDisplayWinBase::lockFrameBuffer()
{
    d->buffer.lock();
}

void VideoDisplayWinBase::unlockFrameBuffer()
{
    d->buffer.unlock();
}

uint8_t* VideoDisplayWinBase::frameBuffer() const
{
    return reinterpret_cast<uint8_t*>(d->buffer.pixels());
}

int VideoDisplayWinBase::frameWidth() const
{
    return d->buffer.width();
}

int VideoDisplayWinBase::frameHeight() const
{
    return d->buffer.height();
}

int VideoDisplayWinBase::videoWidth() const
{
    return d->buffer.videoWidth();
}

int VideoDisplayWinBase::videoHeight() const
{
    return d->buffer.videoHeight();
}

int64_t VideoDisplayWinBase::frameTimestampUs() const
{
    return d->buffer.timestampUs();
}

FrameBuffer& VideoDisplayWinBase::buffer() const
{
    return d->buffer;
}
