#pragma once

#include "swprotocol.h"

#include <cstdint>
#include <vector>

// Turns a frame's pixel data into a frame buffer: straight into it when the sizes match, nearest-neighbour
// when they differ. Its scratch rows are kept between frames, so decoding allocates only when sizes change.
class FrameDecoder {
public:
    // Whether the sides are within limits and the pixel data covers the frame exactly.
    static bool valid(const swproto::FrameHeader& header, const uint8_t* data, size_t size);

    // Expects a valid frame and a width x height destination.
    void decode(const swproto::FrameHeader& header, const uint8_t* data, size_t size, uint32_t* dst, int width,
                int height);

private:
    template <typename Source>
    void scale(Source& source, const swproto::FrameHeader& header, uint32_t* dst, int width, int height);

    std::vector<uint32_t> m_columns;
    std::vector<uint32_t> m_row;
};
