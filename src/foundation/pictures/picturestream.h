#pragma once
// What a decoder reads of a checked picture (CheckedPicture::pieces), served piece by piece from the download
// without copying it whole. A PNG's pixel data is inflated here as the decoder reads it and handed on stored,
// uncompressed, in IDAT chunks of its own, so that it is inflated once and never past what the header needs:
// the decoder itself would inflate whatever follows its last row, to the end of the stream. A read fails once
// the pixel data inflates to more than that, is no zlib stream, ends short, or one of its chunks has a wrong CRC.

#include "picturedecode.h"

#include <QIODevice>

#include <memory>

class StoredPixelData;

class PictureStream : public QIODevice {
public:
    explicit PictureStream(const CheckedPicture& picture);
    ~PictureStream() override;

    qint64 size() const override;
    // Back to the start and forward by reading: the readers look a few bytes ahead, and a GIF's goes back
    // to its start after telling the size. Going back past pixel data inflates it again.
    bool seek(qint64 pos) override;
    // Bytes of pixel data inflated so far.
    qint64 inflated() const;
    // True once a read failed: the picture is to be refused.
    bool failed() const { return broken; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    qint64 readPiece(char* data, qint64 maxSize);
    qint64 fill(char* data, qint64 maxSize);

    const QByteArray bytes;
    const QVector<PicturePiece> pieces;
    int piece = 0;
    qint64 offset = 0; // within the piece
    std::unique_ptr<StoredPixelData> pixelData;
    qint64 position = 0; // of the next byte readPiece() gives
    bool broken = false;
};
