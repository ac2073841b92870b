// A JPEG's segments: the decoder is given its frame, tables, scans with their restart markers, the JFIF and
// Adobe headers that say how its colours are coded and at most a bounded colour profile. Comments and other
// application segments are left out: the decoder keeps every one it meets in a list it walks from the start
// for each new one. Nothing after the end marker is kept. A progressive or multi-scan picture makes the
// decoder keep every coefficient, 2 bytes a sample of each component, besides its output.
#include "picturedecode.h"
#include "picturelayout.h"

#include <QList>
#include <QtEndian>

#include <cstring>

namespace {

enum Marker : quint8 {
    StartOfImage = 0xd8,
    EndOfImage = 0xd9,
    StartOfScan = 0xda,
    HuffmanTable = 0xc4,
    ArithmeticTable = 0xcc,
    QuantizationTable = 0xdb,
    RestartInterval = 0xdd,
    Jfif = 0xe0,
    Profile = 0xe2,
    Adobe = 0xee,
};

bool isRestart(quint8 marker)
{
    return marker >= 0xd0 && marker <= 0xd7;
}

// SOF0-3, 5-7, 9-11, 13-15: every start of frame; C4, C8 and CC are other segments.
bool isFrame(quint8 marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != HuffmanTable && marker != 0xc8 && marker != ArithmeticTable;
}

bool isProgressive(quint8 frame)
{
    return frame == 0xc2 || frame == 0xc6 || frame == 0xca || frame == 0xce;
}

struct Component {
    int horizontal = 1; // sampling factors
    int vertical = 1;
};

struct Frame {
    QSize size;
    QList<Component> components;
    bool progressive = false;
};

// Width, height and components of a frame segment's data; no components when it does not add up.
Frame frameOf(const QByteArray& data, quint8 marker)
{
    Frame frame;
    if (data.size() < 6)
        return frame;
    const int height = qFromBigEndian<quint16>(data.constData() + 1);
    const int width = qFromBigEndian<quint16>(data.constData() + 3);
    const int count = quint8(data.at(5));
    if (data.size() != 6 + 3 * count || (count != 1 && count != 3 && count != 4)) // the decoder draws no other
        return frame;
    frame.size = QSize(width, height);
    frame.progressive = isProgressive(marker);
    for (int i = 0; i < count; ++i) {
        const quint8 sampling = quint8(data.at(6 + 3 * i + 1));
        const Component component{sampling >> 4, sampling & 0x0f};
        if (component.horizontal < 1 || component.horizontal > 4 || component.vertical < 1 || component.vertical > 4)
            return Frame();
        frame.components.append(component);
    }
    return frame;
}

qint64 roundedUp(qint64 value, qint64 step)
{
    return (value + step - 1) / step * step;
}

// What the decoder keeps when it holds every coefficient: per component, blocks of 64 samples of 2 bytes,
// whole MCUs of them.
qint64 coefficientBytes(const Frame& frame)
{
    int widest = 1;
    int tallest = 1;
    for (const Component& c : frame.components) {
        widest = qMax(widest, c.horizontal);
        tallest = qMax(tallest, c.vertical);
    }
    qint64 total = 0;
    for (const Component& c : frame.components) {
        const qint64 columns = (qint64(frame.size.width()) * c.horizontal + 8 * widest - 1) / (8 * widest);
        const qint64 rows = (qint64(frame.size.height()) * c.vertical + 8 * tallest - 1) / (8 * tallest);
        total += roundedUp(columns, c.horizontal) * roundedUp(rows, c.vertical) * 64 * 2;
    }
    return total;
}

// One segment framed by its marker and 2-byte length.
QByteArray segment(quint8 marker, const QByteArray& data)
{
    QByteArray bytes("\xff");
    bytes.append(char(marker));
    char length[2];
    qToBigEndian(quint16(data.size() + 2), length);
    return bytes + QByteArray(length, 2) + data;
}

// The position of the marker that ends the entropy-coded data from `at`: an 0xff followed by neither a
// stuffed zero nor a restart marker; -1 when the bytes end first.
int scanEnd(const QByteArray& bytes, int at)
{
    const char* data = bytes.constData();
    while (at < bytes.size()) {
        const void* found = std::memchr(data + at, 0xff, size_t(bytes.size() - at));
        if (!found)
            return -1;
        const int ff = int(static_cast<const char*>(found) - data);
        if (ff + 1 >= bytes.size())
            return -1;
        const quint8 next = quint8(data[ff + 1]);
        if (next != 0 && next != 0xff && !isRestart(next))
            return ff;
        at = next == 0xff ? ff + 1 : ff + 2; // a run of 0xff pads before a marker
    }
    return -1;
}

// The segments kept for the decoder, headers ahead of the rest, and what the walk found.
struct Walk {
    QByteArray headers = QByteArray("\xff\xd8", 2); // start of image, JFIF, Adobe, profile
    QByteArray profile;
    bool profileTooLarge = false;
    QByteArray body; // tables, frame, scans, end of image
    Frame frame;
    int scans = 0;
    bool firstScanPartial = false; // the first scan holds fewer components than the frame
    bool jfif = false;
    bool adobe = false;
    int segments = 0;
};

// Keeps what drawing needs of the header segment `marker` with `data`.
void keepHeader(Walk& walk, quint8 marker, const QByteArray& data)
{
    if (marker == Jfif && !walk.jfif && data.startsWith(QByteArray("JFIF\0", 5)) && data.size() >= 14) {
        walk.jfif = true; // without its thumbnail
        walk.headers += segment(marker, data.left(12) + QByteArray(2, '\0'));
    } else if (marker == Adobe && !walk.adobe && data.startsWith("Adobe") && data.size() >= 12) {
        walk.adobe = true;
        walk.headers += segment(marker, data.left(12));
    } else if (marker == Profile && data.startsWith(QByteArray("ICC_PROFILE\0", 12)) && !walk.profileTooLarge) {
        walk.profile += segment(marker, data);
        walk.profileTooLarge = walk.profile.size() > maxJpegProfileBytes;
    }
}

// Walks the segments after the start of image; false when they do not add up to a picture.
bool walkSegments(const QByteArray& bytes, Walk& walk)
{
    for (int at = 2;;) {
        if (++walk.segments > maxJpegSegments || at >= bytes.size() || quint8(bytes.at(at)) != 0xff)
            return false;
        while (at < bytes.size() && quint8(bytes.at(at)) == 0xff)
            ++at; // fill bytes
        if (at >= bytes.size())
            return false;
        const quint8 marker = quint8(bytes.at(at++));
        if (marker == EndOfImage) {
            walk.body += QByteArray("\xff\xd9", 2);
            return walk.scans > 0;
        }
        if (marker == StartOfImage)
            return false;
        if (isRestart(marker) || marker == 0x01)
            continue; // a marker without data outside a scan, which the decoder skips
        if (bytes.size() - at < 2)
            return false;
        const int length = qFromBigEndian<quint16>(bytes.constData() + at);
        if (length < 2 || bytes.size() - at < length)
            return false;
        const QByteArray data = QByteArray::fromRawData(bytes.constData() + at + 2, length - 2); // copied if kept
        at += length;
        if (isFrame(marker)) {
            if (!walk.frame.components.isEmpty())
                return false;
            walk.frame = frameOf(data, marker);
            if (walk.frame.components.isEmpty())
                return false;
            walk.body += segment(marker, data);
        } else if (marker == HuffmanTable || marker == ArithmeticTable || marker == QuantizationTable
                   || marker == RestartInterval) {
            walk.body += segment(marker, data);
        } else if (marker == StartOfScan) {
            if (walk.frame.components.isEmpty() || data.isEmpty())
                return false;
            if (walk.scans++ == 0)
                walk.firstScanPartial = quint8(data.at(0)) < walk.frame.components.size();
            const int end = scanEnd(bytes, at);
            if (end < 0)
                return false;
            walk.body += segment(marker, data) + bytes.mid(at, end - at);
            at = end;
        } else {
            keepHeader(walk, marker, data);
        }
    }
}

} // namespace

PictureLayout jpegLayout(const QByteArray& bytes)
{
    Walk walk;
    PictureLayout layout;
    const bool whole = walkSegments(bytes, walk);
    layout.work = walk.segments;
    if (!whole)
        return layout;
    layout.bytes = walk.headers + (walk.profileTooLarge ? QByteArray() : walk.profile) + walk.body;
    layout.size = walk.frame.size;
    layout.decoderScales = true; // by its transform, then smoothly
    if (walk.frame.progressive || walk.scans > 1 || walk.firstScanPartial)
        layout.working = coefficientBytes(walk.frame);
    return layout;
}
