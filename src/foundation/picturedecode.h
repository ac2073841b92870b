#pragma once
// Pictures from elsewhere are decoded only in the formats the service sends (PNG, JPEG, GIF), told by their
// content, and only when their own bytes show a sensible size. The format is checked before anything else is
// read: a container such as an icon file announces one size and may hold a picture of another, and a vector
// picture may name further files; neither is read at all. A file of a megabyte can announce a picture that takes
// gigabytes once decoded, or carry text that does: a PNG's compressed text chunks are inflated by the decoder
// before it tells the size, so a PNG reaches the decoder only with the chunks that drawing it needs.

#include <QByteArray>
#include <QImage>
#include <QSize>

// No phone screen, code or icon the client downloads has a longer side.
constexpr int maxDownloadedPictureSide = 8192;

// A downloaded picture as its own bytes show it, before a decoder has read past its header.
struct CheckedPicture {
    QByteArray bytes;  // what the decoder is given: a PNG's chunks that drawing needs, other pictures whole
    QByteArray format; // "png", "jpeg" or "gif"; empty when it is none of these, or its structure is broken
    QSize size;        // what it decodes to (a GIF's logical screen where it has one, not its first frame)

    // A picture no side of which is longer than `maxSide`.
    bool fits(int maxSide) const;
};

// Decodes no pixel and inflates no text.
CheckedPicture checkDownloadedPicture(const QByteArray& bytes);

// The size the picture in `bytes` decodes to; invalid when it is none, or in another format.
QSize downloadedPictureSize(const QByteArray& bytes);

// The picture in `bytes`, scaled into `box` while it is decoded (kept whole when `box` is empty); null when it
// is no picture in an accepted format or is larger than `maxSide` on a side, which is then never decoded.
QImage decodePicture(const QByteArray& bytes, int maxSide, const QSize& box = QSize());
