#pragma once
// Picture files made to mislead a decoder: containers whose header announces one size while they hold a
// picture of another, a vector picture that names a file to read, and a small PNG whose text inflates to far
// more than its pixels. Tests using them link zlib.

#include <QBuffer>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtEndian>

#include <zlib.h>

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

// An SVG that draws the picture at `path`, a local file.
inline QByteArray svgNaming(const QString& path)
{
    return QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                          "width=\"16\" height=\"16\"><image width=\"16\" height=\"16\" xlink:href=\"%1\"/></svg>")
        .arg(path)
        .toUtf8();
}

} // namespace hostilepictures
