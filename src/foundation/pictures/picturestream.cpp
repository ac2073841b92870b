#include "picturestream.h"

#include "crc32.h"

#include <QtEndian>

#include <zlib.h>

#include <array>
#include <cstring>

// A PNG's pixel data, inflated as it is read and handed out as a zlib stream of stored blocks, one IDAT chunk a
// block. The layout of those chunks follows from the size the header needs alone, so each chunk's length is
// told before its data is inflated; the original stream's check value is handed on as it came, since the data
// it sums is the same.
class StoredPixelData {
public:
    StoredPixelData(const QByteArray& png, const PicturePiece& run)
        : png(png)
        , chunkAt(run.from)
        , runEnd(run.from + run.length)
        , needed(run.inflated)
        , blocks((run.inflated + maxBlock - 1) / maxBlock)
        , failed(run.inflated <= 0) // a picture too large to decode
    {
    }
    ~StoredPixelData()
    {
        if (started)
            inflateEnd(&stream);
    }
    StoredPixelData(const StoredPixelData&) = delete;
    StoredPixelData& operator=(const StoredPixelData&) = delete;

    // Up to `maxSize` bytes of the chunks into `data`; 0 after the last; -1 once the pixel data is refused.
    qint64 read(char* data, qint64 maxSize)
    {
        if (failed)
            return -1;
        qint64 done = 0;
        while (done < maxSize && (phase != Phase::Done)) {
            const qint64 got = phase == Phase::Data ? readData(data + done, maxSize - done)
                                                    : readFramed(data + done, maxSize - done);
            if (got < 0) {
                failed = true;
                return done > 0 ? done : -1;
            }
            done += got;
        }
        return done;
    }

    qint64 inflated() const { return started ? qint64(stream.total_out) : 0; }

    // The length of the chunks for pixel data that inflates to `needed` bytes.
    static qint64 length(qint64 needed)
    {
        const qint64 blocks = (needed + maxBlock - 1) / maxBlock;
        return blocks * (12 + 5) + 2 + 4 + needed;
    }

private:
    static constexpr qint64 maxBlock = 65535; // a stored block's most data

    enum class Phase { Head, Data, Tail, Done };

    qint64 blockLength() const { return qMin(maxBlock, needed - block * maxBlock); }

    // The chunk's frame and what leads its data: the zlib header first, then the block's own.
    QByteArray head()
    {
        QByteArray bytes(4, '\0');
        const bool first = block == 0;
        const bool last = block == blocks - 1;
        const qint64 length = blockLength();
        qToBigEndian(quint32((first ? 2 : 0) + 5 + length + (last ? 4 : 0)), bytes.data());
        bytes += "IDAT";
        if (first)
            bytes += QByteArray("\x78\x01", 2);
        char stored[5] = {char(last ? 1 : 0)};
        qToLittleEndian(quint16(length), stored + 1);
        qToLittleEndian(quint16(~length), stored + 3);
        bytes.append(stored, 5);
        crc = crc32Of(0, bytes.constData() + 4, size_t(bytes.size() - 4));
        return bytes;
    }

    // The check value after the last block, then the chunk's CRC.
    bool tail(QByteArray& bytes)
    {
        if (block == blocks - 1) {
            char check[4];
            if (!endsHere() || !take(check, 4) || !restSound())
                return false;
            bytes.append(check, 4);
            crc = crc32Of(crc, check, 4);
        }
        char sum[4];
        qToBigEndian(quint32(crc), sum);
        bytes.append(sum, 4);
        return true;
    }

    // Serves the synthesized bytes of the phase, then moves to the next.
    qint64 readFramed(char* data, qint64 maxSize)
    {
        if (framedAt == framed.size()) {
            framed.clear();
            framedAt = 0;
            if (phase == Phase::Head && !start())
                return -1;
            if (phase == Phase::Head)
                framed = head();
            else if (!tail(framed))
                return -1;
        }
        const qint64 count = qMin(maxSize, qint64(framed.size() - framedAt));
        std::memcpy(data, framed.constData() + framedAt, size_t(count));
        framedAt += int(count);
        if (framedAt == framed.size())
            advance();
        return count;
    }

    void advance()
    {
        if (phase == Phase::Head) {
            phase = Phase::Data;
            dataLeft = blockLength();
        } else if (phase == Phase::Tail) {
            phase = ++block == blocks ? Phase::Done : Phase::Head;
        }
    }

    // Inflates the block's data straight into `data`.
    qint64 readData(char* data, qint64 maxSize)
    {
        const qint64 count = qMin(maxSize, dataLeft);
        stream.next_out = reinterpret_cast<Bytef*>(data);
        stream.avail_out = uInt(count);
        while (stream.avail_out > 0) {
            if (ended || !inflateMore())
                return -1; // the stream ends short
        }
        crc = crc32Of(crc, data, size_t(count));
        dataLeft -= count;
        if (dataLeft == 0)
            phase = Phase::Tail;
        return count;
    }

    // One step of inflating the original stream into what next_out names; false when it cannot go on.
    bool inflateMore()
    {
        if (inLeft == 0 && !nextChunk())
            return false;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        stream.avail_in = uInt(inLeft);
        const int result = inflate(&stream, Z_NO_FLUSH);
        in += inLeft - int(stream.avail_in);
        inLeft = int(stream.avail_in);
        ended = result == Z_STREAM_END;
        return result == Z_OK || ended || (result == Z_BUF_ERROR && inLeft == 0);
    }

    // True when the original stream ends with the last byte the header needs, not one byte later.
    bool endsHere()
    {
        char extra;
        while (!ended) {
            stream.next_out = reinterpret_cast<Bytef*>(&extra);
            stream.avail_out = 1;
            if (!inflateMore() || stream.avail_out == 0)
                return false;
        }
        return true;
    }

    // Reads and checks the original stream's header, and readies the inflater.
    bool start()
    {
        if (block > 0)
            return true;
        char header[2];
        if (!take(header, 2))
            return false;
        const quint8 method = quint8(header[0]);
        const quint8 flags = quint8(header[1]);
        const bool zlib = (method & 0x0f) == 8 && (method >> 4) <= 7 && (method << 8 | flags) % 31 == 0
                          && !(flags & 0x20); // no preset dictionary
        started = zlib && inflateInit2(&stream, -MAX_WBITS) == Z_OK;
        return started;
    }

    // Opens the next IDAT chunk with data; false after the last, or at one whose CRC is wrong.
    bool nextChunk()
    {
        while (inLeft == 0 && chunkAt < runEnd) {
            if (!chunkSound(chunkAt))
                return false;
            inLeft = int(qFromBigEndian<quint32>(png.constData() + chunkAt));
            in = png.constData() + chunkAt + 8;
            chunkAt += 12 + inLeft;
        }
        return inLeft > 0;
    }

    // True when the CRC of the chunk at `at` sums its type and data: the chunks handed on carry CRCs of their
    // own, so a wrong one is caught here, where the decoder would have refused it.
    bool chunkSound(int at) const
    {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        const quint32 told = qFromBigEndian<quint32>(png.constData() + at + 8 + length);
        return crc32Of(0, png.constData() + at + 4, 4 + length) == told;
    }

    // True when the chunks of the run left unopened after the stream's end are sound too.
    bool restSound()
    {
        for (; chunkAt < runEnd; chunkAt += 12 + int(qFromBigEndian<quint32>(png.constData() + chunkAt))) {
            if (!chunkSound(chunkAt))
                return false;
        }
        return true;
    }

    // Takes `count` bytes of the original stream outside its blocks.
    bool take(char* out, int count)
    {
        for (int i = 0; i < count; ++i) {
            if (inLeft == 0 && !nextChunk())
                return false;
            out[i] = *in++;
            --inLeft;
        }
        return true;
    }

    const QByteArray png;
    int chunkAt;
    const int runEnd;
    const qint64 needed;
    const qint64 blocks;
    bool failed;
    const char* in = nullptr;
    int inLeft = 0;
    z_stream stream{};
    bool started = false;
    bool ended = false;
    Phase phase = Phase::Head;
    qint64 block = 0;
    qint64 dataLeft = 0;
    QByteArray framed;
    int framedAt = 0;
    quint32 crc = 0;
};

PictureStream::PictureStream(const CheckedPicture& picture)
    : bytes(picture.bytes)
    , pieces(picture.pieces)
{
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

PictureStream::~PictureStream() = default;

qint64 PictureStream::inflated() const
{
    return pixelData ? pixelData->inflated() : 0;
}

qint64 PictureStream::size() const
{
    qint64 total = 0;
    for (const PicturePiece& piece : pieces) {
        total += piece.kind == PicturePiece::PixelData ? StoredPixelData::length(piece.inflated)
                 : piece.kind == PicturePiece::Own     ? piece.own.size()
                                                       : piece.length;
    }
    return total;
}

bool PictureStream::seek(qint64 pos)
{
    if (pos < 0 || !QIODevice::seek(pos))
        return false;
    if (pos < position) {
        piece = 0;
        offset = 0;
        position = 0;
        pixelData.reset();
    }
    std::array<char, 16 * 1024> scratch;
    while (position < pos && !broken) {
        if (fill(scratch.data(), qMin(qint64(scratch.size()), pos - position)) <= 0)
            return false;
    }
    return !broken;
}

qint64 PictureStream::readData(char* data, qint64 maxSize)
{
    return fill(data, maxSize);
}

qint64 PictureStream::fill(char* data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize && piece < pieces.size() && !broken) {
        const qint64 got = readPiece(data + done, maxSize - done);
        if (got < 0)
            broken = true;
        else if (got == 0) {
            ++piece;
            offset = 0;
        } else {
            done += got;
        }
    }
    position += done;
    return done == 0 && broken ? -1 : done;
}

qint64 PictureStream::readPiece(char* data, qint64 maxSize)
{
    const PicturePiece& current = pieces.at(piece);
    if (current.kind == PicturePiece::PixelData) {
        if (!pixelData)
            pixelData = std::make_unique<StoredPixelData>(bytes, current);
        return pixelData->read(data, maxSize);
    }
    const char* from = current.kind == PicturePiece::Own ? current.own.constData() : bytes.constData() + current.from;
    const qint64 length = current.kind == PicturePiece::Own ? current.own.size() : current.length;
    const qint64 count = qMin(maxSize, length - offset);
    std::memcpy(data, from + offset, size_t(count));
    offset += count;
    return count;
}
