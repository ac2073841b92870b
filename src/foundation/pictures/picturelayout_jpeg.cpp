// A JPEG's segments: the decoder is given its frame, tables, scans with their restart markers, the JFIF and
// Adobe headers that say how its colours are coded and at most a bounded colour profile. Comments and other
// application segments are left out: the decoder keeps every one it meets in a list it walks from the start
// for each new one. Nothing after the end marker is kept. Only Huffman-coded frames are read: arithmetic
// coding, which no encoder the service uses writes, takes the decoder several times the work a block, and the
// decoder reads no lossless or hierarchical frame. A progressive or multi-scan picture makes the decoder keep
// every coefficient, 2 bytes a sample of each component, besides its output; and each scan makes it walk every
// block of the components it holds, a refinement every coefficient of its band in each, and stop at each
// restart marker its interval asks for, so scans are weighed by the blocks they visit and the markers they
// hold, and those the decoder would only warn about (a coefficient refined twice, a sequential scan with a
// progressive one's parameters) refused.
#include "picturedecode.h"
#include "picturelayout.h"

#include <QList>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

enum Marker : quint8 {
    StartOfImage = 0xd8,
    EndOfImage = 0xd9,
    StartOfScan = 0xda,
    Baseline = 0xc0,
    ExtendedSequential = 0xc1,
    Progressive = 0xc2,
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

// The frames the decoder reads that are Huffman-coded: sequential or progressive.
bool isHuffmanCoded(quint8 frame)
{
    return frame == Baseline || frame == ExtendedSequential || frame == Progressive;
}

struct Component {
    int id = 0;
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
    frame.progressive = marker == Progressive;
    for (int i = 0; i < count; ++i) {
        const quint8 sampling = quint8(data.at(6 + 3 * i + 1));
        const Component component{quint8(data.at(6 + 3 * i)), sampling >> 4, sampling & 0x0f};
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

qint64 blocksAcross(qint64 samples)
{
    return (samples + 7) / 8;
}

// Where a frame's blocks lie: whole MCUs of each component's sampling factors.
struct BlockGrid {
    int widest = 1;
    int tallest = 1;

    explicit BlockGrid(const Frame& frame)
    {
        for (const Component& c : frame.components) {
            widest = qMax(widest, c.horizontal);
            tallest = qMax(tallest, c.vertical);
        }
    }

    // The blocks of `c` that hold samples, a row and a column of them.
    QSize blocksOf(const Frame& frame, const Component& c) const
    {
        return QSize(int(blocksAcross((qint64(frame.size.width()) * c.horizontal + widest - 1) / widest)),
                     int(blocksAcross((qint64(frame.size.height()) * c.vertical + tallest - 1) / tallest)));
    }

    qint64 mcus(const Frame& frame) const
    {
        return blocksAcross((frame.size.width() + widest - 1) / widest)
               * blocksAcross((frame.size.height() + tallest - 1) / tallest);
    }
};

// What the decoder keeps when it holds every coefficient: per component, blocks of 64 samples of 2 bytes,
// whole MCUs of them.
qint64 coefficientBytes(const Frame& frame)
{
    const BlockGrid grid(frame);
    qint64 total = 0;
    for (const Component& c : frame.components) {
        const QSize blocks = grid.blocksOf(frame, c);
        total += roundedUp(blocks.width(), c.horizontal) * roundedUp(blocks.height(), c.vertical) * 64 * 2;
    }
    return total;
}

// What the decoder holds besides its output and coefficients, whatever its scans: eight rows of samples of each
// component for each of its vertical sampling factors, half as many again for the rows around them that
// upsampling reads, a row of its output and its tables.
qint64 decoderRowBytes(const Frame& frame)
{
    const BlockGrid grid(frame);
    const qint64 width = frame.size.width();
    qint64 total = 64 * 1024 + 4 * width;
    for (const Component& c : frame.components)
        total += (12 * c.vertical * c.horizontal * width + grid.widest - 1) / grid.widest;
    return total;
}

// The blocks of all the frame's components: what one pass over the picture decodes.
qint64 frameBlocks(const Frame& frame)
{
    const BlockGrid grid(frame);
    qint64 total = 0;
    for (const Component& c : frame.components) {
        const QSize blocks = grid.blocksOf(frame, c);
        total += qint64(blocks.width()) * blocks.height();
    }
    return total;
}

// What a scan asks of the decoder, in the work a refinement takes for one coefficient: taking up each block it
// visits (the calls and loops around the block, its DC or the end of its band, either of which may take a
// table's longest code: a scan of one coefficient costs about a quarter of a sequential block), each coefficient
// it brings for the first time (a code and its bits), each coefficient a refinement walks (a correction bit, or a
// look that it is still zero), which it walks in every block whatever its data says, and each restart marker
// (the bit reader emptied, the marker sought and read, the predictions reset).
constexpr qint64 blockWork = 40;
constexpr qint64 broughtWork = 2;
constexpr qint64 refinedWork = 1;
constexpr qint64 restartWork = 90;

// A sequential scan's work for each block: every coefficient brought.
constexpr qint64 passWork = blockWork + 64 * broughtWork;

// The work a block of a scan over coefficients `first` to `last` asks, refining them from bit `high` when it is
// not 0.
qint64 scanWork(int first, int last, int high)
{
    return blockWork + (last - first + 1) * (high == 0 ? broughtWork : refinedWork);
}

// Which coefficients of each component earlier scans have brought, and to which bit: -1 where none has.
using Progression = QVector<std::array<qint8, 64>>;

// The scans seen so far and the work they ask.
struct Scans {
    Progression progression;
    QVector<bool> sequential; // a sequential picture's components that a scan has held
    int count = 0;
    int restartInterval = 0; // MCUs between restart markers; 0: none
    qint64 work = 0; // blocks weighed by scanWork(), restart markers by restartWork
    bool firstPartial = false; // the first scan holds fewer components than the frame
};

// True when a progressive scan of `component` over coefficients `first` to `last`, bringing them from bit
// `high` to bit `low`, follows the scans before it as the standard asks: a coefficient's first scan brings it
// from nothing, each later one a bit further, and no coefficient but the DC before the DC has come.
bool progresses(std::array<qint8, 64>& component, int first, int last, int high, int low)
{
    if ((high != 0 && low != high - 1) || (first > 0 && component[0] < 0))
        return false;
    for (int k = first; k <= last; ++k) {
        if (component[k] != (high == 0 ? -1 : high))
            return false;
        component[k] = qint8(low);
    }
    return true;
}

// Counts the scan whose header is `data` against `frame`; false when the decoder would refuse or only warn
// about it. Its parameters: components and their tables, then the first and last coefficient, the bits.
bool countScan(const QByteArray& data, const Frame& frame, Scans& scans)
{
    const int count = data.isEmpty() ? 0 : quint8(data.at(0));
    if (count < 1 || count > 4 || data.size() != 1 + 2 * count + 3)
        return false;
    const int first = quint8(data.at(1 + 2 * count));
    const int last = quint8(data.at(2 + 2 * count));
    const int high = quint8(data.at(3 + 2 * count)) >> 4;
    const int low = quint8(data.at(3 + 2 * count)) & 0x0f;
    const BlockGrid grid(frame);
    QVector<int> held;
    for (int i = 0; i < count; ++i) {
        const int id = quint8(data.at(1 + 2 * i));
        const auto found = std::find_if(frame.components.begin(), frame.components.end(),
                                        [id](const Component& c) { return c.id == id; });
        const int index = int(found - frame.components.begin());
        if (found == frame.components.end() || held.contains(index))
            return false;
        held.append(index);
    }
    if (scans.count++ == 0)
        scans.firstPartial = count < frame.components.size();
    if (frame.progressive) {
        if (last > 63 || first > last || high > 13 || low > 13 || (first == 0) != (last == 0) || (first > 0 && count > 1))
            return false;
        for (int index : held) {
            if (!progresses(scans.progression[index], first, last, high, low))
                return false;
        }
    } else {
        if (first != 0 || last != 63 || high != 0 || low != 0)
            return false;
        for (int index : held) {
            if (scans.sequential[index])
                return false; // each component comes in one scan
            scans.sequential[index] = true;
        }
    }
    // A scan of one component codes each of its blocks as an MCU; one of several, whole MCUs.
    qint64 blocks = 0;
    qint64 mcus = 0;
    if (count == 1) {
        const QSize across = grid.blocksOf(frame, frame.components.at(held.first()));
        blocks = qint64(across.width()) * across.height();
        mcus = blocks;
    } else {
        mcus = grid.mcus(frame);
        for (int index : held)
            blocks += mcus * frame.components.at(index).horizontal * frame.components.at(index).vertical;
    }
    const qint64 restarts = scans.restartInterval > 0 ? (mcus - 1) / scans.restartInterval : 0;
    scans.work += blocks * scanWork(first, last, high) + restarts * restartWork;
    return true;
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
    QVector<PicturePiece> headers{{PicturePiece::Own, 0, 0, QByteArray("\xff\xd8", 2), 0}}; // start, JFIF, Adobe
    QVector<PicturePiece> profile;
    int profileBytes = 0;
    QVector<PicturePiece> body; // tables, frame, scans, end of image
    Frame frame;
    Scans scans;
    bool jfif = false;
    bool adobe = false;
    int segments = 0;
};

// Keeps what drawing needs of the header segment `marker` with `data`, which starts at `at`.
void keepHeader(Walk& walk, quint8 marker, const QByteArray& data, int at)
{
    const auto own = [](const QByteArray& bytes) { return PicturePiece{PicturePiece::Own, 0, 0, bytes, 0}; };
    if (marker == Jfif && !walk.jfif && data.startsWith(QByteArray("JFIF\0", 5)) && data.size() >= 14) {
        walk.jfif = true; // without its thumbnail
        walk.headers.append(own(segment(marker, data.left(12) + QByteArray(2, '\0'))));
    } else if (marker == Adobe && !walk.adobe && data.startsWith("Adobe") && data.size() >= 12) {
        walk.adobe = true;
        walk.headers.append(own(segment(marker, data.left(12))));
    } else if (marker == Profile && data.startsWith(QByteArray("ICC_PROFILE\0", 12))
               && walk.profileBytes <= maxJpegProfileBytes) {
        appendDownload(walk.profile, at, 4 + data.size());
        walk.profileBytes += 4 + data.size();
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
        const int start = at - 1; // the marker's own 0xff
        const quint8 marker = quint8(bytes.at(at++));
        if (marker == EndOfImage) {
            walk.body.append({PicturePiece::Own, 0, 0, QByteArray("\xff\xd9", 2), 0});
            return walk.scans.count > 0;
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
        const QByteArray data = QByteArray::fromRawData(bytes.constData() + at + 2, length - 2);
        at += length;
        if (isFrame(marker)) {
            if (!walk.frame.components.isEmpty() || !isHuffmanCoded(marker))
                return false;
            walk.frame = frameOf(data, marker);
            if (walk.frame.components.isEmpty())
                return false;
            walk.scans.progression.fill({}, walk.frame.components.size());
            for (auto& component : walk.scans.progression)
                component.fill(-1);
            walk.scans.sequential.fill(false, walk.frame.components.size());
            appendDownload(walk.body, start, at - start);
        } else if (marker == ArithmeticTable) {
            return false;
        } else if (marker == HuffmanTable || marker == QuantizationTable || marker == RestartInterval) {
            if (marker == RestartInterval && data.size() != 2)
                return false;
            if (marker == RestartInterval)
                walk.scans.restartInterval = qFromBigEndian<quint16>(data.constData());
            appendDownload(walk.body, start, at - start);
        } else if (marker == StartOfScan) {
            if (walk.frame.components.isEmpty() || !countScan(data, walk.frame, walk.scans)
                || walk.scans.count > maxJpegScans
                || walk.scans.work > maxJpegScanPasses * passWork * frameBlocks(walk.frame))
                return false;
            const int end = scanEnd(bytes, at);
            if (end < 0)
                return false;
            appendDownload(walk.body, start, end - start);
            at = end;
        } else {
            keepHeader(walk, marker, data, start);
        }
    }
}

} // namespace

PictureLayout jpegLayout(const QByteArray& bytes)
{
    Walk walk;
    PictureLayout layout;
    const bool whole = walkSegments(bytes, walk);
    layout.walked = walk.segments;
    layout.decodeWork = walk.scans.work;
    if (!whole)
        return layout;
    layout.pieces = walk.headers + (walk.profileBytes > maxJpegProfileBytes ? QVector<PicturePiece>() : walk.profile)
                    + walk.body;
    layout.size = walk.frame.size;
    layout.decoderScales = true; // by its transform, then smoothly
    layout.working = decoderRowBytes(walk.frame);
    if (walk.frame.progressive || walk.scans.count > 1 || walk.scans.firstPartial)
        layout.working += coefficientBytes(walk.frame);
    return layout;
}
