/*
 * Checks a frame's pixel data and writes it into a 32-bit pixel buffer. valid() has to accept the
 * header and data before decode() sees them, because the decoding loops carry no bounds checks of
 * their own. Equal sizes are copied or expanded directly; otherwise scale() pulls single source
 * rows from RawRows or RunRows, which hide the encoding behind the same row() call.
 */
#include "framedecoder.h"

#include <algorithm>
#include <cstring>

// Raw pixel data is little-endian ARGB32 and is copied as it is.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "little-endian hosts only"
#endif

namespace {

// A run is a pixel count followed by a colour. For a 4x2 frame, runs of 5 and 3 cover 8 pixels and
// pass. Runs of zero pixels pass too, so readers must step over them. The loop stops once the
// total exceeds the frame.
bool runsCover(const uint8_t* data, size_t size, uint64_t pixels)
{
    if (size % swproto::kRunSize != 0)
        return false;
    uint64_t covered = 0;
    for (const uint8_t* run = data; run < data + size && covered <= pixels; run += swproto::kRunSize)
        covered += swproto::loadU32(run);
    return covered == pixels;
}

void fillRuns(const uint8_t* data, size_t size, uint32_t* dst)
{
    for (const uint8_t* run = data; run < data + size; run += swproto::kRunSize) {
        const uint32_t count = swproto::loadU32(run);
        std::fill_n(dst, count, swproto::loadU32(run + 4));
        dst += count;
    }
}

// Source rows of raw pixel data, copied out because the data need not be aligned for 32-bit reads.
class RawRows {
public:
    RawRows(const uint8_t* data, uint32_t width, std::vector<uint32_t>* row)
        : m_data(data)
        , m_width(width)
        , m_row(row)
    {
        m_row->resize(width);
    }

    const uint32_t* row(uint32_t y)
    {
        std::memcpy(m_row->data(), m_data + size_t(y) * m_width * 4, size_t(m_width) * 4);
        return m_row->data();
    }

private:
    const uint8_t* m_data;
    uint32_t m_width;
    std::vector<uint32_t>* m_row;
};

// Source rows of run-length data, expanded on demand; rows are asked for in increasing order.
class RunRows {
public:
    RunRows(const uint8_t* data, uint32_t width, std::vector<uint32_t>* row)
        : m_run(data)
        , m_width(width)
        , m_row(row)
    {
        m_row->resize(width);
        // Reads the first run unchecked: a valid frame has at least one pixel and therefore at
        // least one run.
        m_left = swproto::loadU32(m_run);
    }

    // Rows must strictly increase, or the unsigned skip distance wraps. With width 4 and runs of 6
    // A and 6 B, row 0 takes four A; row 2 then skips row 1 (two A, two B) and returns four B.
    const uint32_t* row(uint32_t y)
    {
        skip((uint64_t(y) - m_nextRow) * m_width);
        uint32_t* out = m_row->data();
        for (uint32_t want = m_width; want > 0;) {
            nextNonEmpty();
            const uint32_t n = std::min(want, m_left);
            out = std::fill_n(out, n, swproto::loadU32(m_run + 4));
            m_left -= n;
            want -= n;
        }
        m_nextRow = y + 1;
        return m_row->data();
    }

private:
    void nextNonEmpty()
    {
        // Called only while pixels are still wanted, so it does not read past the last run after
        // the final row.
        while (m_left == 0) {
            m_run += swproto::kRunSize;
            m_left = swproto::loadU32(m_run);
        }
    }

    void skip(uint64_t pixels)
    {
        while (pixels > 0) {
            nextNonEmpty();
            const uint32_t n = uint32_t(std::min<uint64_t>(pixels, m_left));
            m_left -= n;
            pixels -= n;
        }
    }

    const uint8_t* m_run;
    uint32_t m_left;
    uint32_t m_width;
    uint32_t m_nextRow = 0;
    std::vector<uint32_t>* m_row;
};

} // namespace

bool FrameDecoder::valid(const swproto::FrameHeader& header, const uint8_t* data, size_t size)
{
    if (header.width == 0 || header.height == 0 || header.width > swproto::kMaxSide
        || header.height > swproto::kMaxSide)
        return false;
    const uint64_t pixels = uint64_t(header.width) * header.height;
    switch (swproto::Encoding(header.encoding)) {
    case swproto::Encoding::Raw:
        return size == pixels * 4;
    case swproto::Encoding::RunLength:
        return runsCover(data, size, pixels);
    }
    return false;
}

void FrameDecoder::decode(const swproto::FrameHeader& header, const uint8_t* data, size_t size, uint32_t* dst,
                          int width, int height)
{
    const bool raw = swproto::Encoding(header.encoding) == swproto::Encoding::Raw;
    if (header.width == uint32_t(width) && header.height == uint32_t(height)) {
        if (raw)
            std::memcpy(dst, data, size);
        else
            fillRuns(data, size, dst);
        return;
    }
    if (raw) {
        RawRows rows(data, header.width, &m_row);
        scale(rows, header, dst, width, height);
    } else {
        RunRows rows(data, header.width, &m_row);
        scale(rows, header, dst, width, height);
    }
}

template <typename Source>
void FrameDecoder::scale(Source& source, const swproto::FrameHeader& header, uint32_t* dst, int width, int height)
{
    // Each destination pixel takes the source pixel under its centre.
    m_columns.resize(size_t(width));
    // For 4 source columns and 2 destination columns this picks columns 1 and 3. The result stays
    // below header.width, since 2x + 1 is less than 2 * width.
    for (int x = 0; x < width; ++x)
        m_columns[size_t(x)] = uint32_t((uint64_t(2 * x + 1) * header.width) / (2 * uint64_t(width)));
    // No source row has this number, so the first pass always fetches a row and never copies from
    // above the buffer.
    uint32_t previous = header.height;
    for (int y = 0; y < height; ++y) {
        uint32_t* out = dst + size_t(y) * size_t(width);
        const uint32_t sy = uint32_t((uint64_t(2 * y + 1) * header.height) / (2 * uint64_t(height)));
        // When enlarging, neighbouring lines share a source row. Copying the finished line is also
        // required for RunRows, which cannot return a row twice.
        if (sy == previous) {
            std::memcpy(out, out - width, size_t(width) * 4);
            continue;
        }
        const uint32_t* row = source.row(sy);
        for (int x = 0; x < width; ++x)
            out[x] = row[m_columns[size_t(x)]];
        previous = sy;
    }
}
