// A PNG's chunks: only those drawing needs are kept, and its pixel data is inflated (into a small scratch
// buffer, nothing kept) no further than its header needs before the decoder sees it, since the decoder
// inflates the whole stream, however far beyond the pixels it goes.
#include "picturedecode.h"
#include "picturelayout.h"

#include <QByteArrayList>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <array>

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n");

// A PNG chunk is framed by its data's length (4 bytes, big-endian) and type (4) before it and a CRC (4) after.
constexpr int pngChunkFrame = 12;
constexpr int pngHeaderLength = 13; // IHDR: width, height, then five bytes of how pixels are stored

// What drawing a PNG takes: its header, palette, transparency, how its colours are meant, its pixels. Text and
// ICC profiles are left out, since the decoder inflates every one of them (those before the pixels before it
// even tells the size), and so is every chunk it would only skip.
bool drawingNeeds(const QByteArray& type)
{
    static const QByteArrayList drawn = {"IHDR", "PLTE", "tRNS", "gAMA", "cHRM", "sRGB",
                                         "sBIT", "bKGD", "pHYs", "IDAT", "IEND"};
    return drawn.contains(type);
}

// Every chunk type is four ASCII letters.
bool isChunkType(const QByteArray& type)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    return type.size() == 4 && std::all_of(type.begin(), type.end(), letter);
}

// The data length of the chunk at `at` when all of it lies within `bytes`; -1 when it is cut off.
int chunkLength(const QByteArray& bytes, int at)
{
    if (bytes.size() - at < pngChunkFrame)
        return -1;
    const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
    return length <= quint32(bytes.size() - at - pngChunkFrame) ? int(length) : -1;
}

struct PngHeader {
    QSize size;
    int depth = 0;      // bits a channel
    int colourType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    bool interlaced = false;
};

PngHeader headerOf(const char* data)
{
    PngHeader header;
    const quint32 width = qFromBigEndian<quint32>(data);
    const quint32 height = qFromBigEndian<quint32>(data + 4);
    if (width > 0 && height > 0 && width <= quint32(INT_MAX) && height <= quint32(INT_MAX))
        header.size = QSize(int(width), int(height));
    header.depth = quint8(data[8]);
    header.colourType = quint8(data[9]);
    header.interlaced = data[12] != 0;
    return header;
}

int channelsOf(int colourType)
{
    switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 4;
    }
}

// A row of `width` pixels of `bits` each, after its filter byte.
qint64 rowBytes(qint64 width, int bits)
{
    return 1 + (width * bits + 7) / 8;
}

// What the pixel data inflates to: every row of every pass (seven of them when interlaced), each after its
// filter byte.
qint64 inflatedSize(const PngHeader& header)
{
    const int bits = channelsOf(header.colourType) * header.depth;
    const qint64 width = header.size.width();
    const qint64 height = header.size.height();
    if (!header.interlaced)
        return height * rowBytes(width, bits);
    struct Pass { int x, y, dx, dy; };
    static constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    qint64 total = 0;
    for (const Pass& pass : passes) {
        const qint64 columns = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
        const qint64 rows = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
        if (columns > 0)
            total += rows * rowBytes(columns, bits);
    }
    return total;
}

// True unless the pixel data in the IDAT chunks at `chunks` (offsets of their data) inflates to more than
// `needed` bytes, or is no zlib stream at all; inflates at most one scratch buffer past `needed`, and adds
// what it inflated to `work`.
bool inflatesWithin(const QByteArray& png, const QList<QPair<int, int>>& chunks, qint64 needed, qint64& work)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::array<Bytef, 64 * 1024> scratch;
    qint64 inflated = 0;
    int result = Z_OK;
    for (const auto& [at, length] : chunks) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(png.constData() + at));
        stream.avail_in = uInt(length);
        while (stream.avail_in > 0 && result == Z_OK && inflated <= needed) {
            stream.next_out = scratch.data();
            stream.avail_out = uInt(scratch.size());
            result = inflate(&stream, Z_NO_FLUSH);
            const qint64 produced = qint64(scratch.size() - stream.avail_out);
            inflated += produced;
            work += produced;
            if (result == Z_BUF_ERROR && produced == 0)
                result = Z_OK; // waits for the next chunk
        }
        if (result != Z_OK || inflated > needed)
            break;
    }
    inflateEnd(&stream);
    return (result == Z_OK || result == Z_STREAM_END) && inflated <= needed;
}

// Where the PNG's chunks lie, when they add up: IHDR first and only there, then whole chunks up to IEND.
struct PngChunks {
    PngHeader header;
    QList<QPair<int, int>> drawn;     // start and length, frame included, of each chunk drawing needs
    QList<QPair<int, int>> pixelData; // start and length of each IDAT chunk's data
    qint64 walked = 0;
    bool whole = false;
};

PngChunks chunksOf(const QByteArray& bytes)
{
    PngChunks chunks;
    for (int at = pngSignature.size();;) {
        const int length = chunkLength(bytes, at);
        const QByteArray type = bytes.mid(at + 4, 4);
        const bool first = at == pngSignature.size();
        ++chunks.walked;
        if (length < 0 || !isChunkType(type) || (type == "IHDR") != first || (first && length != pngHeaderLength))
            return chunks;
        if (first)
            chunks.header = headerOf(bytes.constData() + at + 8);
        if (type == "IDAT")
            chunks.pixelData.append({at + 8, length});
        if (drawingNeeds(type))
            chunks.drawn.append({at, pngChunkFrame + length});
        if (type == "IEND") {
            chunks.whole = true;
            return chunks;
        }
        at += pngChunkFrame + length;
    }
}

} // namespace

PictureLayout pngLayout(const QByteArray& bytes)
{
    const PngChunks chunks = chunksOf(bytes);
    const PngHeader& header = chunks.header;
    PictureLayout layout;
    layout.work = chunks.walked;
    layout.size = header.size;
    // 16-bit channels decode to 8 bytes a pixel, scaled here once whole; the decoder scales others row by row,
    // after turning grey and palette pictures whole into 4 bytes a pixel.
    layout.heldPerPixel = header.depth == 16 ? 8 : 4;
    layout.scalingCopyPerPixel = header.colourType == 0 || header.colourType == 3 ? 4 : 0;
    layout.decoderScales = header.depth <= 8;
    if (!chunks.whole)
        return layout;
    const bool decodable = layout.size.isValid() && pixelBytes(layout.size, layout.heldPerPixel) <= maxDecodeBytes;
    if (decodable && !inflatesWithin(bytes, chunks.pixelData, inflatedSize(header), layout.work))
        return layout;
    // Each chunk kept is copied whole, so that its CRC still holds.
    layout.bytes = pngSignature;
    for (const auto& [at, length] : chunks.drawn)
        layout.bytes.append(bytes.constData() + at, length);
    return layout;
}
