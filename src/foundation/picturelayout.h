#pragma once
// How a downloaded picture is laid out, walked from its own bytes by its format's rules before any decoder
// reads it (picturedecode.cpp): what the decoder is to be given, the size it tells, and what decoding it
// holds. One walker a format: picturelayout_png.cpp, picturelayout_jpeg.cpp, picturelayout_gif.cpp.

#include <QByteArray>
#include <QSize>

struct PictureLayout {
    QByteArray bytes; // what the decoder is given; empty: the structure is broken or the picture refused
    QSize size;       // from the header; a GIF's screen may leave a side at 0 for the decoder to tell
    int heldPerPixel = 4;        // bytes a pixel of the whole picture holds in the decoder: output and copies
    qint64 working = 0;          // bytes the decoder holds besides, whatever the picture's pixels
    int scalingCopyPerPixel = 0; // bytes a pixel of a full-size copy made before scaling into a box
    bool decoderScales = false;  // the decoder scales into a box as it reads, holding less than the whole
    qint64 work = 0;             // segments, chunks, blocks walked and bytes inflated
};

// What the pixels of a picture of `size` take at `perPixel` bytes each.
inline qint64 pixelBytes(const QSize& size, int perPixel)
{
    return size.isValid() ? qint64(size.width()) * size.height() * perPixel : 0;
}

// Each walker expects the format's signature at the start of `bytes`.
PictureLayout pngLayout(const QByteArray& bytes);
PictureLayout jpegLayout(const QByteArray& bytes);
PictureLayout gifLayout(const QByteArray& bytes);
