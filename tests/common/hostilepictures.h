#pragma once
// Picture files made to mislead a decoder: containers whose header announces one size while they hold a
// picture of another, a vector picture that names a file to read, a small PNG whose text or pixel data
// inflates to far more than its pixels, and small pictures whose decoder holds far more than their pixels
// (16-bit channels, a progressive or multi-scan JPEG's coefficients, a GIF's copy of its screen) or whose
// segments it keeps in a list. Tests using them link zlib.

#include <QBuffer>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtEndian>

#include <zlib.h>

#include <initializer_list>
#include <vector>

namespace hostilepictures {

// A one-bit PNG of `size`: a few kilobytes on disk, size.width() * size.height() pixels once decoded.
inline QByteArray plainPng(const QSize& size)
{
    QImage image(size, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, "PNG");
    return bytes;
}

// A picture of `size` in one colour, as Qt writes it in `format`.
inline QByteArray savedPicture(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, format);
    return bytes;
}

// A picture of `size` whose every pixel is its own colour, alpha included: it hardly compresses.
inline QImage detailedImage(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    quint32 state = 1;
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = state = state * 1664525u + 1013904223u;
    }
    return image;
}

// A PNG chunk of `type` holding `data`, with its length and CRC.
inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += type + data;
    char crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4))), crc);
    return chunk + QByteArray(crc, 4);
}

enum class TextChunksAt { BeforeImageData, AfterImageData };

// `png` (IHDR first and IEND last, as Qt writes it) with `count` compressed text chunks (zTXt) right after its
// header or right before its end; each takes a few kilobytes and inflates to `inflated` bytes of text ("000...").
inline QByteArray pngWithTextChunks(const QByteArray& png, int count, int inflated, TextChunksAt at)
{
    // A keyword, its terminating null, the method (0: deflate), then a zlib stream: what qCompress() makes
    // after the 4 bytes of length it puts first.
    const QByteArray text = QByteArray("Comment\0\0", 9) + qCompress(QByteArray(inflated, '0'), 9).mid(4);
    constexpr int afterHeader = 8 + 12 + 13;
    const int where = at == TextChunksAt::BeforeImageData ? afterHeader : png.size() - 12;
    return png.left(where) + pngChunk("zTXt", text).repeated(count) + png.mid(where);
}

// The first `length` bytes of `data` deflated by `stream`, flushed so that they refer to nothing before them:
// the same bytes again give a piece that can be repeated.
inline QByteArray deflatedAlone(z_stream& stream, const QByteArray& data, int length)
{
    QByteArray out(int(deflateBound(&stream, uLong(length))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(length);
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FULL_FLUSH);
    out.truncate(out.size() - int(stream.avail_out));
    return out;
}

// A zlib stream of `count` zero bytes (at least 64 KiB), made in no time: one block of zeros, flushed so that
// it stands alone, repeated.
inline QByteArray zeroStream(qint64 count)
{
    constexpr int block = 64 * 1024;
    z_stream stream{};
    deflateInit(&stream, 9);
    const QByteArray zeros(block, '\0');
    const QByteArray first = deflatedAlone(stream, zeros, block); // after the stream's header
    const QByteArray repeated = deflatedAlone(stream, zeros, block);
    const QByteArray rest = deflatedAlone(stream, zeros, int(count % block));
    deflateEnd(&stream);
    // An empty last block, then the Adler-32 of zeros: 1, and the count.
    char sum[4];
    qToBigEndian(quint32(((count % 65521) << 16) | 1), sum);
    return first + repeated.repeated(int(count / block - 1)) + rest + QByteArray("\x03\x00", 2) + QByteArray(sum, 4);
}

// A PNG of `size` with `depth` bits a channel and `colourType`, whose pixel data is `stream`.
inline QByteArray pngWithPixelData(const QSize& size, int depth, int colourType, const QByteArray& stream)
{
    QByteArray header(13, '\0');
    qToBigEndian(quint32(size.width()), header.data());
    qToBigEndian(quint32(size.height()), header.data() + 4);
    header[8] = char(depth);
    header[9] = char(colourType);
    return QByteArray("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) + pngChunk("IDAT", stream) + pngChunk("IEND", {});
}

// An interlaced RGBA PNG of `size` with `depth` bits a channel, all zeros: its seven passes each row after a
// filter byte.
inline QByteArray interlacedPng(const QSize& size, int depth = 8)
{
    struct Pass { int x, y, dx, dy; };
    const Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    qint64 inflated = 0;
    for (const Pass& pass : passes) {
        const qint64 columns = qMax(0, (size.width() - pass.x + pass.dx - 1) / pass.dx);
        const qint64 rows = qMax(0, (size.height() - pass.y + pass.dy - 1) / pass.dy);
        inflated += columns > 0 ? rows * (1 + columns * 4 * depth / 8) : 0;
    }
    QByteArray png = pngWithPixelData(size, depth, 6, zeroStream(inflated));
    QByteArray header = png.mid(16, 13);
    header[12] = 1;
    return png.left(8) + pngChunk("IHDR", header) + png.mid(8 + 12 + 13);
}

// An RGBA PNG of `size` with 16 bits a channel, all zeros: a decoder holds 8 bytes a pixel.
inline QByteArray sixteenBitPng(const QSize& size)
{
    const qint64 rows = qint64(size.height()) * (1 + qint64(size.width()) * 8);
    return pngWithPixelData(size, 16, 6, zeroStream(rows));
}

// A 1 x 1 RGBA PNG whose pixel data inflates to `inflated` bytes of zeros, 5 of which are its pixel.
inline QByteArray inflatingPng(qint64 inflated)
{
    return pngWithPixelData(QSize(1, 1), 8, 6, zeroStream(inflated));
}

// A 2 x 1 palette PNG whose first pixel's colour is made transparent by its tRNS chunk, the second red.
inline QByteArray paletteTransparentPng()
{
    QImage image(2, 1, QImage::Format_Indexed8);
    image.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0)});
    image.setPixel(0, 0, 0);
    image.setPixel(1, 0, 1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, "PNG");
    return bytes;
}

// A JPEG segment: its marker, its length, `data`.
inline QByteArray jpegSegment(quint8 marker, const QByteArray& data)
{
    char length[2];
    qToBigEndian(quint16(data.size() + 2), length);
    return QByteArray("\xff") + char(marker) + QByteArray(length, 2) + data;
}

enum class JpegCoding { Baseline, Progressive, ArithmeticSequential, ArithmeticProgressive };

inline bool isArithmetic(JpegCoding coding)
{
    return coding == JpegCoding::ArithmeticSequential || coding == JpegCoding::ArithmeticProgressive;
}

// One scan: the components it holds (from 0), its first and last coefficient, and the bit it brings them from
// (0: none yet) and to.
struct JpegScan {
    std::vector<int> components;
    int first = 0;
    int last = 63;
    int high = 0;
    int low = 0;
};

// The start of a JPEG of `size` coded as `coding`, up to its frame: `components` (1, 3 or 4, each sampled 1:1
// but the first, whose sampling factors across and down are the high and low half of `firstSampling`), one
// quantization table. A four-component picture is CMYK.
inline QByteArray jpegUpToFrame(const QSize& size, int components, JpegCoding coding, quint8 firstSampling = 0x11)
{
    QByteArray jpeg("\xff\xd8", 2);
    if (components == 4)
        jpeg += jpegSegment(0xee, QByteArray("Adobe\0\x64\0\0\0\0\0", 12)); // no colour transform
    jpeg += jpegSegment(0xdb, QByteArray(1, '\0') + QByteArray(64, 1));
    QByteArray frame(6, '\0');
    frame[0] = 8;
    qToBigEndian(quint16(size.height()), frame.data() + 1);
    qToBigEndian(quint16(size.width()), frame.data() + 3);
    frame[5] = char(components);
    for (int c = 0; c < components; ++c)
        frame.append(char(c + 1)).append(char(c == 0 ? firstSampling : 0x11)).append(char(0));
    const quint8 frameMarkers[] = {0xc0, 0xc2, 0xc9, 0xca};
    return jpeg + jpegSegment(frameMarkers[int(coding)], frame);
}

// A Huffman table (`dc` or AC, number 0) of one code of one bit, a zero bit, for `symbol`.
inline QByteArray jpegOneCodeTable(bool dc, quint8 symbol)
{
    QByteArray counts(16, '\0'); // codes of each length from 1 bit, then their symbols
    counts[0] = 1;
    return jpegSegment(0xc4, QByteArray(1, dc ? '\0' : '\x10') + counts + QByteArray(1, char(symbol)));
}

// The start of `scan`, its data to follow, every component coded with tables 0.
inline QByteArray jpegScanHeader(const JpegScan& scan)
{
    QByteArray header(1, char(scan.components.size()));
    for (int c : scan.components)
        header.append(char(c + 1)).append(char(0));
    header.append(char(scan.first)).append(char(scan.last)).append(char(scan.high << 4 | scan.low));
    return jpegSegment(0xda, header);
}

// A JPEG of `size` with `components` (as jpegUpToFrame()) and `scans`, each carrying `dataBytes` bytes of zeros
// (cut short unless there are as many bits as blocks: with the tables here a zero bit is a block's DC
// difference of 0, or its end of block); then its end.
inline QByteArray jpegWithScript(const QSize& size, int components, JpegCoding coding, const std::vector<JpegScan>& scans,
                                 int dataBytes = 16, quint8 firstSampling = 0x11)
{
    QByteArray jpeg = jpegUpToFrame(size, components, coding, firstSampling);
    if (!isArithmetic(coding))
        jpeg += jpegOneCodeTable(true, 0x00) + jpegOneCodeTable(false, 0x00); // a DC difference of 0, an end of block
    for (const JpegScan& scan : scans)
        jpeg += jpegScanHeader(scan) + QByteArray(dataBytes, '\0');
    return jpeg + QByteArray("\xff\xd9", 2);
}

// The MCUs of `scan` in a frame of `size` whose first component's sampling factors are `firstSampling` (the
// others 1:1), and the blocks of each: a scan of one component codes each of its blocks as an MCU.
struct JpegMcus {
    qint64 count = 0;
    int blocks = 0;
};

inline JpegMcus jpegMcusOf(const QSize& size, const JpegScan& scan, quint8 firstSampling)
{
    const int widest = firstSampling >> 4;
    const int tallest = firstSampling & 0x0f;
    const auto across = [](qint64 samples, int step) { return (samples + step - 1) / step; };
    if (scan.components.size() == 1) {
        const int h = scan.components.front() == 0 ? widest : 1;
        const int v = scan.components.front() == 0 ? tallest : 1;
        return {across(across(qint64(size.width()) * h, widest), 8) * across(across(qint64(size.height()) * v, tallest), 8),
                1};
    }
    int blocks = 0;
    for (int c : scan.components)
        blocks += c == 0 ? widest * tallest : 1;
    return {across(size.width(), 8 * widest) * across(size.height(), 8 * tallest), blocks};
}

// What a coded JPEG's blocks say: as little as a block can (its DC difference 0, its band ended at once, a bit
// each), or as much (every coefficient a scan brings coded, as -1 shifted by its low bit, and each refinement
// correcting every coefficient brought before it in its band).
enum class JpegContent { Smooth, Dense };

// The bits a block of component `c` takes in `scan` with `content`; `brought` tells the coefficients of each
// component earlier scans brought, and is brought up to date by the caller.
inline qint64 jpegBlockBits(const JpegScan& scan, int c, JpegContent content, const std::vector<std::vector<bool>>& brought)
{
    const bool refinement = scan.high != 0;
    if (content == JpegContent::Smooth)
        return (scan.first == 0 ? 1 : 0) + (scan.last > 0 ? 1 : 0);
    qint64 bits = refinement && scan.first > 0 ? 1 : 0; // the end of the band before the correction bits
    for (int k = scan.first; k <= scan.last; ++k) {
        const bool dc = k == 0;
        bits += refinement ? (dc || brought[size_t(c)][size_t(k)] ? 1 : 0) : (dc ? 1 : 2);
    }
    return bits;
}

// The Huffman tables a scan of `content` is coded with, each of one code of one bit, a zero bit.
inline QByteArray jpegTablesFor(const JpegScan& scan, JpegContent content)
{
    if (content == JpegContent::Smooth)
        return jpegOneCodeTable(true, 0x00) + jpegOneCodeTable(false, 0x00); // a DC difference of 0, an end of band
    const bool refinement = scan.high != 0;
    QByteArray tables;
    if (!refinement && scan.first == 0)
        tables += jpegOneCodeTable(true, 0x00); // a DC difference of 0
    if (!refinement && scan.last > 0)
        tables += jpegOneCodeTable(false, 0x01); // a coefficient of one bit, no zeros before it
    if (refinement && scan.first > 0)
        tables += jpegOneCodeTable(false, 0x00); // the end of the band: correction bits follow
    return tables;
}

// A Huffman-coded JPEG of `size` with `components` (as jpegUpToFrame()) and `scans`, whose blocks say `content`,
// each block's bits zeros. With a `restartInterval`, a restart marker follows every that many MCUs; every run of
// MCUs is padded to whole bytes with ones.
inline QByteArray codedJpeg(const QSize& size, int components, JpegCoding coding, const std::vector<JpegScan>& scans,
                            JpegContent content, quint8 firstSampling = 0x11, int restartInterval = 0)
{
    QByteArray jpeg = jpegUpToFrame(size, components, coding, firstSampling);
    if (restartInterval > 0) {
        char interval[2];
        qToBigEndian(quint16(restartInterval), interval);
        jpeg += jpegSegment(0xdd, QByteArray(interval, 2));
    }
    // `bits` zero bits padded to whole bytes with ones.
    const auto padded = [](qint64 bits) {
        QByteArray data(int((bits + 7) / 8), '\0');
        if (bits % 8 != 0)
            data[data.size() - 1] = char((1 << (8 - bits % 8)) - 1);
        return data;
    };
    std::vector<std::vector<bool>> brought(size_t(components), std::vector<bool>(64, false));
    for (const JpegScan& scan : scans) {
        const JpegMcus mcus = jpegMcusOf(size, scan, firstSampling);
        qint64 bitsPerMcu = 0;
        for (int c : scan.components) {
            const int blocks = scan.components.size() == 1 || c != 0 ? 1 : (firstSampling >> 4) * (firstSampling & 0x0f);
            bitsPerMcu += blocks * jpegBlockBits(scan, c, content, brought);
        }
        for (int c : scan.components) {
            for (int k = scan.first; k <= scan.last; ++k)
                brought[size_t(c)][size_t(k)] = true;
        }
        jpeg += jpegTablesFor(scan, content) + jpegScanHeader(scan);
        if (restartInterval <= 0) {
            jpeg += padded(mcus.count * bitsPerMcu);
            continue;
        }
        const qint64 runs = (mcus.count + restartInterval - 1) / restartInterval;
        const QByteArray run = padded(restartInterval * bitsPerMcu);
        QByteArray cycle; // eight runs, each followed by its marker
        for (int n = 0; n < 8; ++n)
            cycle += run + QByteArray("\xff") + char(0xd0 + n);
        QByteArray data = cycle.repeated(int((runs - 1) / 8));
        for (qint64 n = (runs - 1) / 8 * 8; n < runs - 1; ++n)
            data += run + QByteArray("\xff") + char(0xd0 + n % 8);
        jpeg += data + padded((mcus.count - (runs - 1) * restartInterval) * bitsPerMcu);
    }
    return jpeg + QByteArray("\xff\xd9", 2);
}

// A Huffman-coded JPEG of `size` with `components` sampled 1:1 and `scans`, whose data asks the most of the
// decoder each scan can (JpegContent::Dense).
inline QByteArray denseJpeg(const QSize& size, int components, JpegCoding coding, const std::vector<JpegScan>& scans)
{
    return codedJpeg(size, components, coding, scans, JpegContent::Dense);
}

// A JPEG whose scans each name the components in `scans`: every coefficient at once when sequential, the DC
// only when progressive.
inline QByteArray jpegWithScans(const QSize& size, int components, JpegCoding coding,
                                std::initializer_list<std::initializer_list<int>> scans)
{
    const bool sequential = coding == JpegCoding::Baseline || coding == JpegCoding::ArithmeticSequential;
    std::vector<JpegScan> script;
    for (const std::initializer_list<int>& scan : scans)
        script.push_back({scan, 0, sequential ? 63 : 0, 0, 0});
    return jpegWithScript(size, components, coding, script);
}

// The first `count` scans of a progressive picture of `components` as the standard allows the most of them:
// each coefficient of each component alone, brought from bit 10 (the most the decoder takes of 8-bit samples)
// one bit a scan, the DC first. Each scan walks every block of its component.
inline std::vector<JpegScan> longestProgression(int count, const std::vector<int>& components = {0})
{
    std::vector<JpegScan> script;
    for (int k = 0; k < 64; ++k) {
        for (int c : components) {
            script.push_back({{c}, k, k, 0, 10});
            for (int bit = 10; bit > 0; --bit)
                script.push_back({{c}, k, k, bit, bit - 1});
        }
    }
    script.resize(size_t(count));
    return script;
}

// The components from 0 to `components` - 1.
inline std::vector<int> allOf(int components)
{
    std::vector<int> all(static_cast<size_t>(components));
    for (int c = 0; c < components; ++c)
        all[size_t(c)] = c;
    return all;
}

// The DC of all `components` brought to bit `dcLow`, then each component's other coefficients brought to bit
// `acLow` and refined over the whole band, a bit a scan, down to bit `acLowest`.
inline std::vector<JpegScan> fullBandScans(int components, int dcLow, int acLow, int acLowest)
{
    std::vector<JpegScan> script = {{allOf(components), 0, 0, 0, dcLow}};
    for (int c = 0; c < components; ++c)
        script.push_back({{c}, 1, 63, 0, acLow});
    for (int bit = acLow; bit > acLowest; --bit) {
        for (int c = 0; c < components; ++c)
            script.push_back({{c}, 1, 63, bit, bit - 1});
    }
    return script;
}

// A progression that brings each component's coefficients in full, then refines them over the whole band
// twice, the DC once, and the coefficients 1 to `lastBand` once more: with a last band of 9 it asks exactly the
// three passes over every block that the check allows.
inline std::vector<JpegScan> fullBandRefinements(int components, int lastBand)
{
    std::vector<JpegScan> script = fullBandScans(components, 1, 3, 1);
    script.push_back({allOf(components), 0, 0, 1, 0});
    for (int c = 0; c < components; ++c)
        script.push_back({{c}, 1, lastBand, 1, 0});
    return script;
}

// Twelve scans over every block of each component: its DC, then all its other coefficients brought and refined
// over the whole band ten times.
inline std::vector<JpegScan> twelvePasses(int components)
{
    return fullBandScans(components, 0, 10, 0);
}

// `jpeg` with `count` comment segments of `length` bytes each right after its start.
inline QByteArray jpegWithComments(const QByteArray& jpeg, int count, int length)
{
    return jpeg.left(2) + jpegSegment(0xfe, QByteArray(length, 'c')).repeated(count) + jpeg.mid(2);
}

// An icon file whose one directory entry announces `announcedSide` square (at most 255) and holds `png`.
inline QByteArray icoHolding(const QByteArray& png, int announcedSide)
{
    QByteArray bytes(6 + 16, '\0');
    auto put16 = [&bytes](int at, quint16 value) { qToLittleEndian(value, bytes.data() + at); };
    auto put32 = [&bytes](int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    put16(2, 1); // an icon
    put16(4, 1); // one entry
    bytes[6] = char(announcedSide);
    bytes[7] = char(announcedSide);
    put16(6 + 4, 1);  // planes
    put16(6 + 6, 32); // bits per pixel
    put32(6 + 8, quint32(png.size()));
    put32(6 + 12, quint32(bytes.size()));
    return bytes + png;
}

// A GIF whose logical screen is `screen` and whose one frame, at (0, 0), announces `frame`; its pixels are empty.
inline QByteArray gifWithScreen(const QSize& screen, const QSize& frame)
{
    QByteArray bytes("GIF89a");
    auto put16 = [&bytes](int value) {
        char little[2];
        qToLittleEndian(quint16(value), little);
        bytes.append(little, 2);
    };
    put16(screen.width());
    put16(screen.height());
    bytes.append("\x80\x00\x00", 3);               // a global table of two colours
    bytes.append("\x00\x00\x00\xff\xff\xff", 6);
    bytes.append(',');                              // the frame
    put16(0);
    put16(0);
    put16(frame.width());
    put16(frame.height());
    bytes.append('\0');
    bytes.append("\x02\x01\x2c\x00;", 5);           // code size 2; clear and end codes; trailer
    return bytes;
}

// A GIF whose one frame covers its screen of `screen` and is disposed "to previous", so that a decoder keeps a
// copy of what lay under it.
inline QByteArray gifDisposedToPrevious(const QSize& screen)
{
    const QByteArray control("!\xf9\x04\x0c\x00\x00\x00\x00", 8); // disposal 3
    return gifWithScreen(screen, screen).insert(13 + 6, control);
}

// A GIF of two frames covering its screen of `screen`, the first disposed as `first`, the second as `second`
// (3: to previous, whose decoder keeps a copy of what the frame covers).
inline QByteArray gifWithTwoFrames(const QSize& screen, int first, int second)
{
    const auto control = [](int disposal) -> QByteArray { return QByteArray("!\xf9\x04", 3) + char(disposal << 2) + QByteArray(4, '\0'); };
    const QByteArray gif = gifWithScreen(screen, screen);
    const QByteArray frame = gif.mid(13 + 6, gif.size() - 13 - 6 - 1); // descriptor, code size, data
    return gif.left(13 + 6) + control(first) + frame + control(second) + frame + ';';
}

// A PNG of `size` with a palette of 2 ^ `depth` colours, all its pixels 0.
inline QByteArray palettePng(const QSize& size, int depth)
{
    const qint64 rows = qint64(size.height()) * (1 + (qint64(size.width()) * depth + 7) / 8);
    const QByteArray png = pngWithPixelData(size, depth, 3, zeroStream(rows));
    constexpr int afterHeader = 8 + 12 + 13;
    return png.left(afterHeader) + pngChunk("PLTE", QByteArray(3 << depth, '\x40')) + png.mid(afterHeader);
}

// `png` with `count` copies of the chunk `type` holding `data` right before its end, after its pixel data.
inline QByteArray pngWithCopies(const QByteArray& png, const QByteArray& type, const QByteArray& data, int count)
{
    return png.left(png.size() - 12) + pngChunk(type, data).repeated(count) + png.right(12);
}

// An SVG that draws the picture at `path`, a local file.
inline QByteArray svgNaming(const QString& path)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"16\" height=\"16\"><image width=\"16\" height=\"16\" xlink:href=\"%1\"/></svg>")
        .arg(path)
        .toUtf8();
}

} // namespace hostilepictures
