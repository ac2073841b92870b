#pragma once
// How a downloaded picture is laid out, walked from its own bytes by its format's rules before any decoder
// reads it (picturedecode.cpp): what the decoder is to be given, the size it tells, and what decoding it
// holds and does. One walker a format: picturelayout_png.cpp, picturelayout_jpeg.cpp, picturelayout_gif.cpp.

#include <QByteArray>
#include <QSize>
#include <QVector>

// One stretch of what the decoder reads, in order with the others.
struct PicturePiece {
    enum Kind {
        Download,  // `length` bytes of the download from `from`, as they came
        Own,       // the bytes in `own`, made by the walker
        PixelData, // a PNG's run of IDAT chunks at `from`, `length` bytes, whose pixel data is inflated as the
                   // decoder reads it, up to `inflated` bytes and no further (picturestream.h)
    };
    Kind kind = Download;
    int from = 0;
    int length = 0;
    QByteArray own;
    qint64 inflated = 0;
};

// Appends `length` bytes of the download from `from`, joined to the last piece when it ends there.
void appendDownload(QVector<PicturePiece>& pieces, int from, int length);

struct PictureLayout {
    QVector<PicturePiece> pieces; // none: the structure is broken or the picture refused
    QSize size;                   // from the header; a GIF's screen may leave a side at 0 for the decoder to tell
    int heldBitsPerPixel = 32;    // what a pixel of the whole picture takes as the decoder hands it out, copies too
    qint64 working = 0;           // bytes the decoder holds besides, whatever the picture's pixels
    int scalingCopyBitsPerPixel = 0; // a pixel of a full-size copy made before scaling into a box
    bool decoderScales = false;      // the decoder scales into a box as it reads, holding less than the whole
    qint64 walked = 0;               // segments, chunks or blocks the walk read
    qint64 decodeWork = 0;           // what decoding asks of the decoder (CheckedPicture::decodeWork)
};

// What a picture of `size` takes at `bitsPerPixel`, each row whole 32-bit words as a QImage holds it.
inline qint64 imageBytes(const QSize& size, int bitsPerPixel)
{
    return size.isValid() ? qint64(size.height()) * ((qint64(size.width()) * bitsPerPixel + 31) / 32 * 4) : 0;
}

// Each walker expects the format's signature at the start of `bytes`.
PictureLayout pngLayout(const QByteArray& bytes);
PictureLayout jpegLayout(const QByteArray& bytes);
PictureLayout gifLayout(const QByteArray& bytes);
