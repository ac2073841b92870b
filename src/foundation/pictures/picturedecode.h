#pragma once
// Pictures from elsewhere are decoded only in the formats the service sends (PNG, JPEG, GIF), told by their
// content, and only when their own bytes show a sensible size and a decode within the budget. The format is
// checked before anything else is read: a container such as an icon file announces one size and may hold a
// picture of another, and a vector picture may name further files; neither is read at all. A file of a
// kilobyte can announce a picture that takes gigabytes once decoded, or make the decoder hold far more than its
// pixels (16-bit channels, a progressive JPEG's coefficients, a GIF's copy of its screen), or carry text or
// pixel data that inflates without end, or make it walk its pixels hundreds of times over (a JPEG's scans, a
// PNG's chunks); so the decoder is given only what drawing needs, and the memory it will hold and the work it
// will do are counted from the picture's own structure before it reads a byte. A PNG's pixel data is inflated
// once, as the decoder reads it, and no further than its header needs.

#include "picturelayout.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

// No phone screen, code or icon the client downloads has a longer side.
constexpr int maxDownloadedPictureSide = 8192;

// The most memory one decode may hold, its output and its working memory together, in bytes: the largest
// picture allowed at 4 bytes a pixel and 16 MiB of the decoder's own. A phone screen of 1440 x 3200 needs
// about 18 MiB, a progressive one about 32 MiB.
constexpr qint64 maxDecodeBytes = qint64(maxDownloadedPictureSide) * maxDownloadedPictureSide * 4 + 16 * 1024 * 1024;
// The most all decodes running at once may hold together: one more waits until it fits.
constexpr qint64 maxDecodeBytesAtOnce = maxDecodeBytes;
// A JPEG with more segments than this (no real picture has half as many) is refused unread past them.
constexpr int maxJpegSegments = 1000;
// The most of a JPEG's colour profile the decoder is given; a larger profile is left out.
constexpr int maxJpegProfileBytes = 1024 * 1024;
// A JPEG with more scans than this is refused: encoders write about ten, image libraries facing the web refuse
// a few hundred, and each scan makes the decoder walk every block of the components it holds.
constexpr int maxJpegScans = 100;
// The most work a JPEG's scans may ask of the decoder in all, in passes over the blocks of all its components: a
// pass is what a sequential scan asks, every coefficient of every block brought once. Each scan is weighed by
// the blocks it visits (each visit a quarter of a sequential block), the coefficients it brings or refines in
// each, a refinement walking its whole band in every block, and the restart markers it holds (each half a
// sequential block): a progressive picture as libjpeg writes it asks 2.4 to 2.7 passes in colour, 2.9 in grey.
// More is refused, however few its scans; the most accepted then asks the decoder no more than three times a
// baseline picture of its frame coding every coefficient, whole or into a box.
constexpr int maxJpegScanPasses = 3;
// A PNG with more chunks than this besides its pixel data is refused unread past them.
constexpr int maxPngChunks = 1000;

// A downloaded picture as its own bytes show it, before a decoder has read past its header.
struct CheckedPicture {
    QByteArray bytes;  // the download as it came, shared, not copied
    // What the decoder is given, in order: only what drawing needs, nothing after the picture's end; none when
    // the picture is refused.
    QVector<PicturePiece> pieces;
    QByteArray format; // "png", "jpeg" or "gif"; empty when it is none of these, or its structure is broken
    QSize size;        // what it decodes to (a GIF's logical screen where it has one, not its first frame)
    qint64 held = 0;        // bytes a decode of the whole picture holds at its peak
    qint64 scalingCopy = 0; // bytes a decode into a box holds beyond that before scaling: a full-size copy
    qint64 work = 0;        // what the check read: segments, chunks and blocks walked
    // What decoding asks of the decoder: a JPEG's blocks summed over its scans, each weighed by its work; a PNG's chunks kept and the bytes
    // its pixel data may inflate to; a GIF's blocks.
    qint64 decodeWork = 0;
    bool decoderScales = false; // the decoder scales into a box as it reads; else it is scaled here once whole

    // A picture no side of which is longer than `maxSide`, whose decode stays within maxDecodeBytes.
    bool fits(int maxSide) const;
    // Bytes a decode scaled to `scaled` holds at its peak (whole when `scaled` is empty).
    qint64 decodeBytes(const QSize& scaled) const;
};

// Decodes no pixel and inflates nothing: reads the picture's structure only.
CheckedPicture checkDownloadedPicture(const QByteArray& bytes);

// What the decoder of `picture` would be given, a PNG's pixel data as it came, once that pixel data is known to
// inflate no further than its header needs; empty when it does not or the picture is refused. For pictures kept
// as files, which a decoder elsewhere reads: it inflates the pixel data.
QByteArray verifiedPictureBytes(const CheckedPicture& picture);

// The size the picture in `bytes` decodes to; invalid when it is none, or in another format.
QSize downloadedPictureSize(const QByteArray& bytes);

// The picture in `bytes`, scaled into `box` while it is decoded (kept whole when `box` is empty); null when it
// is no picture in an accepted format, is larger than `maxSide` on a side or would hold more than
// maxDecodeBytes, which is then never decoded. Waits while other decodes hold maxDecodeBytesAtOnce.
QImage decodePicture(const QByteArray& bytes, int maxSide, const QSize& box = QSize());
// The same for a picture checked already, which is not checked again.
QImage decodePicture(const CheckedPicture& picture, int maxSide, const QSize& box = QSize());
