#pragma once
// Picture files made to mislead a decoder: containers whose header announces one size while they hold a
// picture of another, and a vector picture that names a file to read.

#include <QBuffer>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtEndian>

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
