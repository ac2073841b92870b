// A PNG's chunks: only the first of each kind drawing needs before the pixel data is kept, the rest left out,
// and a PNG of more chunks than any picture has is refused. Its pixel data reaches the decoder through
// picturestream.h, which inflates it as the decoder reads, no further than the header needs.
#include "picturedecode.h"
#include "picturelayout.h"

#include <QByteArrayList>
#include <QtEndian>

#include <algorithm>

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

// What the pixel data of a picture with `header` inflates to; 0 when a side is too long for any to be decoded.
qint64 neededPixelData(const PngHeader& header)
{
    const QSize size = header.size;
    const bool decodable = size.isValid() && size.width() <= maxDownloadedPictureSide
                           && size.height() <= maxDownloadedPictureSide;
    return decodable ? inflatedSize(header) : 0;
}

// Where the PNG's chunks lie, when they add up: IHDR first and only there, then whole chunks up to IEND, its
// IDAT chunks one run.
struct PngChunks {
    PngHeader header;
    // The signature, the first chunk of each kind drawing needs before the pixel data, the pixel data, IEND.
    QVector<PicturePiece> kept;
    int keptChunks = 0;
    bool transparency = false; // a tRNS chunk is kept
    int walked = 0;
    bool whole = false;
};

PngChunks chunksOf(const QByteArray& bytes)
{
    PngChunks chunks;
    QByteArrayList kinds; // each kept once, the first: the decoder would read every copy, and warn about each
    appendDownload(chunks.kept, 0, pngSignature.size());
    int pixelData = -1; // where the IDAT run starts
    bool afterPixelData = false;
    int others = 0; // chunks besides IDAT
    for (int at = pngSignature.size();;) {
        ++chunks.walked;
        const int length = chunkLength(bytes, at);
        const QByteArray type = QByteArray::fromRawData(bytes.constData() + at + 4, length < 0 ? 0 : 4);
        const bool first = at == pngSignature.size();
        if (length < 0 || !isChunkType(type) || (type == "IHDR") != first || (first && length != pngHeaderLength))
            return chunks;
        if (first)
            chunks.header = headerOf(bytes.constData() + at + 8);
        if (type == "IDAT") {
            if (afterPixelData)
                return chunks; // a second run
            pixelData = pixelData < 0 ? at : pixelData;
        } else if (++others > maxPngChunks) {
            return chunks;
        } else if (pixelData >= 0 && !afterPixelData) {
            afterPixelData = true;
            chunks.kept.append({PicturePiece::PixelData, pixelData, at - pixelData, {}, neededPixelData(chunks.header)});
            ++chunks.keptChunks;
        }
        if (type == "IEND") {
            chunks.kept.append({PicturePiece::Own, 0, 0, QByteArray(bytes.constData() + at, pngChunkFrame + length), 0});
            ++chunks.keptChunks;
            chunks.whole = afterPixelData;
            return chunks;
        }
        if (pixelData < 0 && drawingNeeds(type) && !kinds.contains(type)) {
            kinds.append(QByteArray(type.constData(), 4));
            appendDownload(chunks.kept, at, pngChunkFrame + length);
            ++chunks.keptChunks;
            chunks.transparency = chunks.transparency || type == "tRNS";
        }
        at += pngChunkFrame + length;
    }
}

// The bits a pixel takes as the decoder hands the picture out: one bit for one-bit grey and palette pictures,
// a byte for the other grey and palette ones, two for 16-bit grey, and else 4 or 8 bytes, with alpha where a
// transparency chunk is.
int decodedBits(const PngHeader& header, bool transparency)
{
    const bool greyOrPalette = header.colourType == 0 || header.colourType == 3;
    if (header.depth == 16)
        return header.colourType == 0 && !transparency ? 16 : 64;
    if (greyOrPalette)
        return header.depth == 1 ? 1 : 8;
    return 32;
}

} // namespace

PictureLayout pngLayout(const QByteArray& bytes)
{
    const PngChunks chunks = chunksOf(bytes);
    const PngHeader& header = chunks.header;
    PictureLayout layout;
    layout.walked = chunks.walked;
    layout.size = header.size;
    if (!chunks.whole)
        return layout;
    // 16-bit pictures are scaled here once whole; the decoder scales others row by row, after turning grey and
    // palette pictures whole into 4 bytes a pixel (grey 16-bit pictures are turned so here), and interlaced
    // ones only once whole, from a copy at 4 bytes a pixel.
    layout.heldBitsPerPixel = decodedBits(header, chunks.transparency);
    layout.scalingCopyBitsPerPixel = layout.heldBitsPerPixel < 32 || header.interlaced ? 32 : 0;
    layout.decoderScales = header.depth <= 8;
    // The decoder's own: two rows of pixel data, the one it unfilters and the one before, a pointer to each row
    // of the picture (interlaced passes are read into them) and its inflater's.
    layout.working = 160 * 1024 + 2 * rowBytes(header.size.width(), channelsOf(header.colourType) * header.depth)
                     + 8 * qint64(header.size.height());
    layout.pieces = chunks.kept;
    layout.decodeWork = chunks.keptChunks + neededPixelData(header);
    return layout;
}
