// The CPU one thread spends on a downloaded picture: the check alone, and the client's decode (check included)
// against a plain decode of the same bytes by Qt's reader, for the pictures the client meets (a phone screen,
// a thumbnail, an app icon into its box, a small GIF) and for the worst each format's checks still accept.
// Usage: bench_pictures [milliseconds of CPU for each figure, 1000 by default]
// Prints a line a picture: its bytes, then the median over many runs (taken in turn) of the check, the client's
// decode and Qt's, in µs of the thread's CPU, and the client's decode over Qt's. Qt's decoder warnings go to
// standard error. A picture the client or Qt cannot decode
// ends the run with an error.
#include "benchmeasure.h"
#include "picturedecode.h"

#include <QBuffer>
#include <QColorSpace>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

namespace {

// A phone screen of `size`: a gradient, panels and lines of text, as screens show them.
QImage screen(const QSize& size, QImage::Format format)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(20, 60, 140));
    gradient.setColorAt(1, QColor(240, 200, 90));
    const int margin = size.width() / 12;
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRect(QPoint(0, 0), size).adjusted(margin / 4, margin / 4, -margin / 4, -margin / 4),
                            margin, margin);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(qMax(6, size.height() / 40));
    painter.setFont(font);
    for (int y = margin; y < size.height() - margin; y += font.pixelSize() * 2) {
        painter.fillRect(QRect(margin, y, size.width() / 5, font.pixelSize()), QColor(255, 255, 255, 120));
        painter.drawText(QPoint(margin + size.width() / 4, y + font.pixelSize()), QStringLiteral("消息 %1 message").arg(y));
    }
    return image;
}

QByteArray saved(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        benchmeasure::fail("a picture could not be written");
    return bytes;
}

QByteArray segment(quint8 marker, const QByteArray& data)
{
    char length[2];
    qToBigEndian(quint16(data.size() + 2), length);
    return QByteArray("\xff") + char(marker) + QByteArray(length, 2) + data;
}

// A 720 x 1280 phone screen as cameras and phones write JPEGs: an EXIF segment and a colour profile.
QByteArray jpegScreen()
{
    QImage image = screen(QSize(720, 1280), QImage::Format_RGB32);
    image.setColorSpace(QColorSpace::SRgb);
    const QByteArray jpeg = saved(image, "JPEG", 90);
    const QByteArray exif = QByteArray("Exif\0\0II*\0", 10) + QByteArray(12000, '\x11');
    return jpeg.left(2) + segment(0xe1, exif) + jpeg.mid(2);
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += type + data;
    char crc[4];
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4))), crc);
    return chunk + QByteArray(crc, 4);
}

// The largest RGBA picture allowed, its pixels zeros, with as many copies of a chunk after its pixel data as a
// picture may have: the decoder inflates 256 MiB.
QByteArray worstPng()
{
    const int side = maxDownloadedPictureSide;
    QByteArray rows(side * 4 + 1, '\0');
    z_stream stream{};
    deflateInit(&stream, 9);
    QByteArray compressed;
    QByteArray out(1 << 20, '\0');
    for (int y = 0; y < side; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(rows.data());
        stream.avail_in = uInt(rows.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, y == side - 1 ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out.constData(), out.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 8;
    header[9] = 6;
    return QByteArray("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) + pngChunk("IDAT", compressed)
           + pngChunk("gAMA", QByteArray("\0\x01\x86\xa0", 4)).repeated(maxPngChunks - 2) + pngChunk("IEND", {});
}

// A progressive grey JPEG as large as the budget allows with its coefficients, its scans walking every block
// as many times as allowed, each coefficient alone from bit 10, every block a zero bit.
QByteArray worstJpeg()
{
    const QSize size(6848, 6848);
    const int blocks = size.width() / 8 * (size.height() / 8);
    QByteArray jpeg("\xff\xd8", 2);
    jpeg += segment(0xdb, QByteArray(1, '\0') + QByteArray(64, 1));
    QByteArray frame(9, '\0');
    frame[0] = 8;
    qToBigEndian(quint16(size.height()), frame.data() + 1);
    qToBigEndian(quint16(size.width()), frame.data() + 3);
    frame[5] = 1;
    frame[6] = 1;
    frame[7] = 0x11;
    jpeg += segment(0xc2, frame);
    QByteArray counts(16, '\0');
    counts[0] = 1;
    jpeg += segment(0xc4, QByteArray(1, '\0') + counts + QByteArray(1, '\0'));
    jpeg += segment(0xc4, QByteArray(1, '\x10') + counts + QByteArray(1, '\0'));
    int scans = 0;
    for (int k = 0; k < 64 && scans < maxJpegScanPasses; ++k) {
        for (int bit = 11; bit > 0 && scans < maxJpegScanPasses; --bit, ++scans) {
            const int high = bit == 11 ? 0 : bit;
            const QByteArray header = QByteArray("\x01\x01\0", 3) + char(k) + char(k) + char(high << 4 | (bit - 1));
            jpeg += segment(0xda, header) + QByteArray(blocks / 8 + 1, '\0');
        }
    }
    return jpeg + QByteArray("\xff\xd9", 2);
}

// `pixels` of a GIF frame (indexes below 4), coded as its LZW data sub-blocks with a minimum code size of 2.
QByteArray lzw(const std::vector<quint8>& pixels)
{
    const int clear = 4;
    const int end = 5;
    QByteArray out;
    quint32 bits = 0;
    int count = 0;
    int width = 3;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8)
            out.append(char(bits & 0xff));
    };
    std::unordered_map<quint32, int> codes;
    int next = 6;
    put(clear);
    int prefix = pixels.front();
    for (size_t i = 1; i < pixels.size(); ++i) {
        const quint32 key = quint32(prefix) << 8 | pixels[i];
        const auto found = codes.find(key);
        if (found != codes.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            codes.emplace(key, next);
            if (next++ == (1 << width) && width < 12)
                ++width;
        } else {
            put(clear);
            codes.clear();
            next = 6;
            width = 3;
        }
        prefix = pixels[i];
    }
    put(prefix);
    put(end);
    if (count > 0)
        out.append(char(bits & 0xff));
    QByteArray blocks(1, '\x02');
    for (int at = 0; at < out.size(); at += 255)
        blocks += char(qMin(255, out.size() - at)) + out.mid(at, 255);
    return blocks + '\0';
}

// A GIF of one frame covering its screen of `side` square, four colours in stripes.
QByteArray gif(int side, int stripe)
{
    std::vector<quint8> pixels(size_t(side) * side);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = quint8((i % side / stripe + i / side / stripe) % 4);
    QByteArray bytes("GIF89a");
    char sides[4];
    qToLittleEndian(quint16(side), sides);
    qToLittleEndian(quint16(side), sides + 2);
    bytes.append(sides, 4).append("\x81\0\0", 3);
    bytes.append("\0\0\0\xff\0\0\0\xff\0\0\0\xff", 12);
    bytes.append(',').append(QByteArray(4, '\0')).append(sides, 4).append('\0');
    return bytes + lzw(pixels) + ';';
}

struct Picture {
    const char* name;
    QByteArray bytes;
    QSize box;          // decoded into it; whole when empty
    bool sizeFirst = false; // as the app list does: the size, then the decode
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of each of `works`' thread CPU in µs, run in turn (so that none gains from running after its own
// kind) over rounds filling about `budgetMs` (at least 5).
std::vector<double> mediansUs(const std::vector<std::function<void()>>& works, double budgetMs)
{
    std::vector<std::vector<double>> runs(works.size());
    double spent = 0;
    while (runs.front().size() < 5 || (spent < budgetMs && runs.front().size() < 2000)) {
        for (size_t i = 0; i < works.size(); ++i) {
            const double start = benchmeasure::threadCpuMs();
            works[i]();
            const double ms = benchmeasure::threadCpuMs() - start;
            runs[i].push_back(ms * 1000);
            spent += ms;
        }
    }
    std::vector<double> medians;
    for (const std::vector<double>& each : runs)
        medians.push_back(median(each));
    return medians;
}

QImage qtDecode(const QByteArray& bytes, const QSize& box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    if (!box.isEmpty())
        reader.setScaledSize(reader.size().scaled(box, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const double budgetMs = argc > 1 ? QByteArray(argv[1]).toDouble() : 1000;
    const std::vector<Picture> pictures = {
        {"JPEG screen 720x1280, EXIF and ICC", jpegScreen(), QSize()},
        {"JPEG screen into the tutor's 160 box", jpegScreen(), QSize(160, 160)},
        {"PNG thumbnail 180x320", saved(screen(QSize(180, 320), QImage::Format_RGB32), "PNG"), QSize()},
        {"PNG icon 192x192 into 64 (app list)", saved(screen(QSize(192, 192), QImage::Format_ARGB32), "PNG"),
         QSize(64, 64), true},
        {"GIF 64x64", gif(64, 4), QSize()},
        {"worst PNG: 8192x8192 RGBA, chunks", worstPng(), QSize()},
        {"worst JPEG: 6848x6848 progressive", worstJpeg(), QSize()},
        {"worst GIF: 8192x8192", gif(maxDownloadedPictureSide, 64), QSize()},
    };
    std::printf("%-38s %10s %12s %12s %12s %7s\n", "picture", "bytes", "check µs", "decode µs", "Qt µs", "ratio");
    for (const Picture& picture : pictures) {
        const QByteArray& bytes = picture.bytes;
        if (decodePicture(bytes, maxDownloadedPictureSide, picture.box).isNull() || qtDecode(bytes, picture.box).isNull())
            benchmeasure::fail(picture.name);
        const std::vector<double> us = mediansUs(
            {[&] { checkDownloadedPicture(bytes); },
             [&] {
                 if (picture.sizeFirst)
                     downloadedPictureSize(bytes);
                 decodePicture(bytes, maxDownloadedPictureSide, picture.box);
             },
             [&] { qtDecode(bytes, picture.box); }},
            budgetMs);
        std::printf("%-38s %10d %12.1f %12.1f %12.1f %7.2f\n", picture.name, int(bytes.size()), us[0], us[1], us[2],
                    us[1] / us[2]);
        std::fflush(stdout);
    }
    return 0;
}
