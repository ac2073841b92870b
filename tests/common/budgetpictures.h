#pragma once
// Ordinary pictures of any size up to the decoder's limit, made in no time however large: an RGB PNG of one
// colour, whose rows each stand in a deflate block of their own, compressed once and repeated. Users link zlib.

#include "hostilepictures.h"

#include <QColor>

namespace budgetpictures {

// An 8-bit RGB PNG of `size` filled with `colour`: a decoder holds 4 bytes a pixel, the file a few hundred
// bytes a row.
inline QByteArray colouredPng(const QSize& size, const QColor& colour)
{
    QByteArray row(1 + 3 * size.width(), '\0'); // filter 0, then the pixels
    for (int x = 0; x < size.width(); ++x) {
        row[1 + 3 * x] = char(colour.red());
        row[2 + 3 * x] = char(colour.green());
        row[3 + 3 * x] = char(colour.blue());
    }
    z_stream stream{};
    deflateInit(&stream, 9);
    // Each row alone, so that one compressed row serves every row.
    const QByteArray first = hostilepictures::deflatedAlone(stream, row, row.size()); // after the stream's header
    const QByteArray repeated = size.height() > 1 ? hostilepictures::deflatedAlone(stream, row, row.size()) : QByteArray();
    deflateEnd(&stream);
    uLong sum = adler32(0, nullptr, 0);
    for (int y = 0; y < size.height(); ++y)
        sum = adler32(sum, reinterpret_cast<const Bytef*>(row.constData()), uInt(row.size()));
    char trailer[4];
    qToBigEndian(quint32(sum), trailer);
    // An empty last block ends the stream.
    const QByteArray pixels =
        first + repeated.repeated(size.height() - 1) + QByteArray("\x03\x00", 2) + QByteArray(trailer, 4);
    QByteArray header(13, '\0');
    qToBigEndian(quint32(size.width()), header.data());
    qToBigEndian(quint32(size.height()), header.data() + 4);
    header[8] = 8; // bits a channel
    header[9] = 2; // RGB
    using hostilepictures::pngChunk;
    return QByteArray("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) + pngChunk("IDAT", pixels) + pngChunk("IEND", {});
}

} // namespace budgetpictures
