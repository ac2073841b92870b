#include "blankpicture.h"

#include <QtEndian>

#include <array>

namespace {

quint32 crc32(const QByteArray& bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + typed + bigEndian(crc32(typed));
}

// Bits in deflate's order: each value's bits from the lowest; Huffman codes are handed over reversed.
class BitWriter {
public:
    void put(quint32 bits, int count)
    {
        for (int k = 0; k < count; ++k) {
            if (used == 0)
                out.append('\0');
            if (bits & (1u << k))
                out.data()[out.size() - 1] |= char(1 << used);
            used = (used + 1) % 8;
        }
    }
    // A Huffman code of `count` bits, its highest bit first.
    void putCode(quint32 code, int count)
    {
        quint32 reversed = 0;
        for (int k = 0; k < count; ++k)
            reversed |= ((code >> k) & 1u) << (count - 1 - k);
        put(reversed, count);
    }
    QByteArray out;

private:
    int used = 0;
};

// A zlib stream of `length` zero bytes: one block with the fixed codes, a literal zero, then copies of 258 bytes
// at distance 1, and literals for the rest.
QByteArray zeroStream(qint64 length)
{
    BitWriter bits;
    bits.put(1, 1); // the last block
    bits.put(1, 2); // fixed codes
    constexpr quint32 literalZero = 0x30;   // 8 bits
    constexpr quint32 length258 = 0xC5;     // symbol 285, 8 bits
    bits.putCode(literalZero, 8);
    qint64 left = length - 1;
    for (; left >= 258; left -= 258) {
        bits.putCode(length258, 8);
        bits.putCode(0, 5); // distance 1
    }
    for (; left > 0; --left)
        bits.putCode(literalZero, 8);
    bits.putCode(0, 7); // end of block
    const quint32 adler = quint32((length % 65521) << 16) | 1u;
    return QByteArray("\x78\x01", 2) + bits.out + bigEndian(adler);
}

} // namespace

QByteArray blankPicture(const QSize& size)
{
    QByteArray header = bigEndian(quint32(size.width())) + bigEndian(quint32(size.height()));
    header += QByteArray("\x08\x00\x00\x00\x00", 5); // 8-bit gray, deflate, no filter choice, no interlace
    const qint64 rowsBytes = qint64(size.height()) * (1 + size.width()); // each row: filter 0, then its pixels
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zeroStream(rowsBytes))
        + chunk("IEND", QByteArray());
}
