#include "picturedecode.h"

#include "picturelayout.h"
#include "picturestream.h"

#include <QBuffer>
#include <QImageReader>
#include <QMutex>
#include <QWaitCondition>

#include <algorithm>
#include <array>
#include <memory>

namespace {

// The format told by the first bytes alone, never by a name; empty when it is not one the service sends.
QByteArray formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    return {};
}

PictureLayout layoutOf(const QByteArray& format, const QByteArray& bytes)
{
    if (format == "png")
        return pngLayout(bytes);
    if (format == "jpeg")
        return jpegLayout(bytes);
    if (format == "gif")
        return gifLayout(bytes);
    return {};
}

bool hasPixelData(const CheckedPicture& picture)
{
    return std::any_of(picture.pieces.begin(), picture.pieces.end(),
                       [](const PicturePiece& piece) { return piece.kind == PicturePiece::PixelData; });
}

// The length of the pieces one after the other, pixel data as it came.
qint64 joinedLength(const CheckedPicture& picture)
{
    qint64 total = 0;
    for (const PicturePiece& piece : picture.pieces)
        total += piece.kind == PicturePiece::Own ? piece.own.size() : piece.length;
    return total;
}

// The pieces one after the other, pixel data as it came, in an array of their length; the download itself, not
// a copy, when it is one piece.
QByteArray joined(const CheckedPicture& picture)
{
    const QVector<PicturePiece>& pieces = picture.pieces;
    if (pieces.size() == 1 && pieces.first().kind == PicturePiece::Download)
        return QByteArray::fromRawData(picture.bytes.constData() + pieces.first().from, pieces.first().length);
    QByteArray bytes;
    bytes.reserve(int(joinedLength(picture)));
    for (const PicturePiece& piece : pieces)
        bytes += piece.kind == PicturePiece::Own ? piece.own : picture.bytes.mid(piece.from, piece.length);
    return bytes;
}

// The bytes of a copy of its pieces that a decode of `picture` holding `decodeBytes` reads from: a JPEG's, which
// its decoder reads fastest from memory whole, where the copy fits within the budget beside the decode; else
// none, the pieces being read straight from the download.
qint64 copyToRead(const CheckedPicture& picture, qint64 decodeBytes)
{
    const qint64 copy = picture.format == "jpeg" ? joinedLength(picture) : 0;
    return decodeBytes + copy <= maxDecodeBytes ? copy : 0;
}

// Runs `use` on Qt's reader of `picture` in its own format only, whatever else its bytes could pass for, reading
// from a copy of its pieces when `copied`.
template <typename Use>
auto withReader(const CheckedPicture& picture, bool copied, Use use)
{
    std::unique_ptr<QIODevice> device;
    if (copied) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(joined(picture));
        device = std::move(buffer);
    } else {
        device = std::make_unique<PictureStream>(picture);
    }
    QImageReader reader(device.get(), picture.format);
    reader.setAutoDetectImageFormat(false);
    return use(reader);
}

// A GIF's size: its screen, a side of which it leaves at 0 for the reader to tell (its first frame's); none
// when the reader cannot tell one. A PNG's or JPEG's size is its header's, which is what the decoder reads.
QSize gifSize(const CheckedPicture& picture, const QSize& screen)
{
    const QSize reported = withReader(picture, false, [](QImageReader& reader) { return reader.size(); });
    if (!reported.isValid())
        return QSize();
    return QSize(screen.width() > 0 ? screen.width() : reported.width(),
                 screen.height() > 0 ? screen.height() : reported.height());
}

// `size` scaled into `box`, its sides in proportion, none of them 0.
QSize scaledInto(const QSize& size, const QSize& box)
{
    const QSize scaled = size.scaled(box, Qt::KeepAspectRatio);
    return QSize(qMax(1, scaled.width()), qMax(1, scaled.height()));
}

// The decoder's picture at `scaled` (whole when empty); the reader and its copy are gone when it returns.
QImage read(const CheckedPicture& picture, const QSize& scaled, bool copied)
{
    return withReader(picture, copied, [&](QImageReader& reader) {
        if (!scaled.isEmpty())
            reader.setScaledSize(scaled);
        return reader.read(); // null when the stream refused the pixel data part way
    });
}

// `whole` scaled smoothly, turned first, where it can be in place, into a format the scaler reads as it is:
// the scaler (and a decoder that scales only once it has read the whole picture) would otherwise make a
// full-size copy of its own.
QImage scaled(QImage whole, const QSize& size)
{
    switch (whole.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied:
        break;
    case QImage::Format_ARGB32:
        whole.convertTo(QImage::Format_ARGB32_Premultiplied);
        break;
    case QImage::Format_RGBA64:
        whole.convertTo(QImage::Format_RGBA64_Premultiplied);
        break;
    default: // fewer bytes a pixel: a copy at 4, counted in CheckedPicture::scalingCopy
        whole.convertTo(whole.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    return whole.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The decode memory of the process: what decodes running now hold, as counted before each started.
class DecodeMemory {
public:
    static DecodeMemory& instance()
    {
        static DecodeMemory memory;
        return memory;
    }

    // Waits until `bytes` more fit within maxDecodeBytesAtOnce, or nothing else is held.
    void take(qint64 bytes)
    {
        QMutexLocker lock(&mutex);
        while (inUse > 0 && inUse + bytes > maxDecodeBytesAtOnce)
            released.wait(&mutex);
        inUse += bytes;
    }

    void give(qint64 bytes)
    {
        QMutexLocker lock(&mutex);
        inUse -= bytes;
        released.wakeAll();
    }

private:
    QMutex mutex;
    QWaitCondition released;
    qint64 inUse = 0;
};

// Holds `bytes` of the decode memory while it lives.
class DecodeAllowance {
public:
    explicit DecodeAllowance(qint64 bytes)
        : bytes(bytes)
    {
        DecodeMemory::instance().take(bytes);
    }
    ~DecodeAllowance() { DecodeMemory::instance().give(bytes); }
    DecodeAllowance(const DecodeAllowance&) = delete;
    DecodeAllowance& operator=(const DecodeAllowance&) = delete;

private:
    const qint64 bytes;
};

} // namespace

void appendDownload(QVector<PicturePiece>& pieces, int from, int length)
{
    if (!pieces.isEmpty() && pieces.last().kind == PicturePiece::Download
        && pieces.last().from + pieces.last().length == from)
        pieces.last().length += length;
    else
        pieces.append({PicturePiece::Download, from, length, {}, 0});
}

bool CheckedPicture::fits(int maxSide) const
{
    return !size.isEmpty() && size.width() <= maxSide && size.height() <= maxSide && held <= maxDecodeBytes;
}

qint64 CheckedPicture::decodeBytes(const QSize& scaled) const
{
    // A scaled picture, at most 8 bytes a pixel, comes on top of the whole one the decoder held.
    return scaled.isEmpty() ? held : held + scalingCopy + imageBytes(scaled, 64);
}

CheckedPicture checkDownloadedPicture(const QByteArray& bytes)
{
    CheckedPicture picture;
    const QByteArray format = formatOf(bytes);
    const PictureLayout layout = layoutOf(format, bytes);
    picture.work = layout.walked;
    picture.decodeWork = layout.decodeWork;
    if (layout.pieces.isEmpty())
        return picture;
    picture.bytes = bytes;
    picture.pieces = layout.pieces;
    picture.format = format;
    picture.size = format == "gif" ? gifSize(picture, layout.size) : layout.size;
    if (picture.size.isEmpty()) {
        CheckedPicture broken;
        broken.work = picture.work;
        broken.decodeWork = picture.decodeWork;
        return broken;
    }
    picture.held = imageBytes(picture.size, layout.heldBitsPerPixel) + layout.working;
    picture.scalingCopy = imageBytes(picture.size, layout.scalingCopyBitsPerPixel);
    picture.decoderScales = layout.decoderScales;
    return picture;
}

QByteArray verifiedPictureBytes(const CheckedPicture& picture)
{
    if (!picture.fits(maxDownloadedPictureSide))
        return {};
    if (hasPixelData(picture)) {
        PictureStream stream(picture);
        std::array<char, 64 * 1024> scratch;
        while (stream.read(scratch.data(), scratch.size()) > 0) {
        }
        if (stream.failed())
            return {};
    }
    QByteArray bytes = joined(picture);
    bytes.detach(); // outlives `picture`
    return bytes;
}

QSize downloadedPictureSize(const QByteArray& bytes)
{
    return checkDownloadedPicture(bytes).size;
}

QImage decodePicture(const QByteArray& bytes, int maxSide, const QSize& box)
{
    return decodePicture(checkDownloadedPicture(bytes), maxSide, box);
}

QImage decodePicture(const CheckedPicture& picture, int maxSide, const QSize& box)
{
    if (!picture.fits(maxSide))
        return QImage();
    const QSize target = box.isEmpty() ? QSize() : scaledInto(picture.size, box);
    const qint64 held = picture.decodeBytes(target);
    if (held > maxDecodeBytes)
        return QImage();
    const qint64 copy = copyToRead(picture, held);
    const DecodeAllowance allowance(held + copy);
    if (target.isEmpty() || picture.decoderScales)
        return read(picture, target, copy > 0);
    QImage whole = read(picture, QSize(), copy > 0);
    return whole.isNull() ? whole : scaled(std::move(whole), target);
}
