// A GIF's blocks up to its trailer, which ends what the decoder is given. A frame disposed "to previous"
// makes the decoder keep a copy of what it covers of the screen besides the screen itself.
#include "picturelayout.h"

#include <QtEndian>

namespace {

constexpr int gifHeaderLength = 13; // signature, screen, flags, background, aspect
constexpr char extension = '!';
constexpr char frameStart = ',';
constexpr char trailer = ';';
constexpr quint8 graphicControl = 0xf9;
constexpr int disposedToPrevious = 3;

// The bytes of a colour table that the flags at `flags` announce; 0 without one.
int colourTableLength(const QByteArray& bytes, int flags)
{
    const quint8 bits = quint8(bytes.at(flags));
    return bits & 0x80 ? 3 * (2 << (bits & 0x07)) : 0;
}

// Walks the data sub-blocks from `at` past their terminator; -1 when the bytes end first. `first` gets the
// first sub-block.
int skipSubBlocks(const QByteArray& bytes, int at, qint64& walked, QByteArray* first = nullptr)
{
    while (at < bytes.size()) {
        const int length = quint8(bytes.at(at));
        ++walked;
        if (length == 0)
            return at + 1;
        if (first && first->isEmpty())
            *first = bytes.mid(at + 1, length);
        at += 1 + length;
    }
    return -1;
}

} // namespace

PictureLayout gifLayout(const QByteArray& bytes)
{
    PictureLayout layout;
    if (bytes.size() < gifHeaderLength)
        return layout;
    bool toPrevious = false;
    for (int at = gifHeaderLength + colourTableLength(bytes, 10); at >= 0 && at < bytes.size();) {
        const char block = bytes.at(at);
        ++layout.walked;
        if (block == trailer) {
            appendDownload(layout.pieces, 0, at + 1);
            break;
        }
        if (block == extension && at + 1 < bytes.size()) {
            QByteArray control;
            const bool isControl = quint8(bytes.at(at + 1)) == graphicControl;
            at = skipSubBlocks(bytes, at + 2, layout.walked, isControl ? &control : nullptr);
            const int disposal = control.isEmpty() ? 0 : (quint8(control.at(0)) >> 2) & 0x07;
            toPrevious = toPrevious || disposal == disposedToPrevious;
        } else if (block == frameStart && bytes.size() - at > 10) {
            at += 10 + colourTableLength(bytes, at + 9) + 1; // the descriptor, its colours, the code size
            at = skipSubBlocks(bytes, at, layout.walked);
        } else {
            break;
        }
    }
    const char* screen = bytes.constData() + 6;
    layout.size = QSize(qFromLittleEndian<quint16>(screen), qFromLittleEndian<quint16>(screen + 2));
    layout.heldBitsPerPixel = toPrevious ? 64 : 32;
    layout.decodeWork = layout.walked;
    return layout;
}
