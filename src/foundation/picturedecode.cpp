#include "picturedecode.h"

#include <QBuffer>
#include <QByteArrayList>
#include <QImageReader>
#include <QtEndian>

#include <algorithm>

namespace {

const QByteArray pngSignature("\x89PNG\r\n\x1a\n");

// A PNG chunk is framed by its data's length (4 bytes, big-endian) and type (4) before it and a CRC (4) after.
constexpr int pngChunkFrame = 12;
constexpr int pngHeaderLength = 13; // IHDR: width, height, then five bytes of how pixels are stored

// The format told by the first bytes alone, never by a name; empty when it is not one the service sends.
QByteArray formatOf(const QByteArray& bytes)
{
    if (bytes.startsWith(pngSignature))
        return "png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    return {};
}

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

// The PNG in `bytes` with only the chunks drawing needs, each copied whole so that its CRC still holds; empty
// unless its chunks add up: IHDR first and only there, then whole chunks up to IEND.
QByteArray drawablePng(const QByteArray& bytes)
{
    QByteArray kept = pngSignature;
    for (int at = pngSignature.size();;) {
        const int length = chunkLength(bytes, at);
        const QByteArray type = bytes.mid(at + 4, 4);
        const bool first = at == pngSignature.size();
        if (length < 0 || !isChunkType(type) || (type == "IHDR") != first || (first && length != pngHeaderLength))
            return {};
        if (drawingNeeds(type))
            kept.append(bytes.constData() + at, pngChunkFrame + length);
        if (type == "IEND")
            return kept;
        at += pngChunkFrame + length;
    }
}

// Runs `use` on Qt's reader of `picture` in its own format only, whatever else its bytes could pass for.
template <typename Use>
auto withReader(const CheckedPicture& picture, Use use)
{
    QBuffer buffer;
    buffer.setData(picture.bytes);
    QImageReader reader(&buffer, picture.format);
    reader.setAutoDetectImageFormat(false);
    return use(reader);
}

// A GIF's frames are drawn into its logical screen (the two little-endian sides after the signature), which the
// reader does not tell when it is far larger than the first frame; a side the screen leaves at 0 is the reader's.
QSize gifSize(const QByteArray& gif, const QSize& reported)
{
    if (gif.size() < 10 || !reported.isValid())
        return QSize();
    const int width = qFromLittleEndian<quint16>(gif.constData() + 6);
    const int height = qFromLittleEndian<quint16>(gif.constData() + 8);
    return QSize(width > 0 ? width : reported.width(), height > 0 ? height : reported.height());
}

// The reader's size of the checked bytes, which for a PNG it takes from IHDR without meeting any text.
QSize sizeOf(const CheckedPicture& picture)
{
    if (picture.format.isEmpty() || picture.bytes.isEmpty())
        return QSize();
    const QSize reported = withReader(picture, [](QImageReader& reader) { return reader.size(); });
    return picture.format == "gif" ? gifSize(picture.bytes, reported) : reported;
}

} // namespace

bool CheckedPicture::fits(int maxSide) const
{
    return !size.isEmpty() && size.width() <= maxSide && size.height() <= maxSide;
}

CheckedPicture checkDownloadedPicture(const QByteArray& bytes)
{
    CheckedPicture picture;
    picture.format = formatOf(bytes);
    picture.bytes = picture.format == "png" ? drawablePng(bytes) : bytes;
    picture.size = sizeOf(picture);
    return picture.size.isEmpty() ? CheckedPicture() : picture;
}

QSize downloadedPictureSize(const QByteArray& bytes)
{
    return checkDownloadedPicture(bytes).size;
}

QImage decodePicture(const QByteArray& bytes, int maxSide, const QSize& box)
{
    const CheckedPicture picture = checkDownloadedPicture(bytes);
    if (!picture.fits(maxSide))
        return QImage();
    return withReader(picture, [&](QImageReader& reader) {
        if (!box.isEmpty())
            reader.setScaledSize(picture.size.scaled(box, Qt::KeepAspectRatio));
        return reader.read();
    });
}
