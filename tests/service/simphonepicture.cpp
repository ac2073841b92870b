/*
 * Draws a phone's screen and keeps it run-length encoded row by row, so a frame costs only the
 * rows that changed. The setters just record state and mark what is out of date; appendRuns and
 * snapshot call render, which finds the dirty rows, restores their background, paints over it and
 * encodes them again. After that the canvas and the encoded rows agree. A size must be set before
 * the first rendering. frameNumber is the reverse of the band drawing in paint and works on an
 * image alone.
 */
#include "simphonepicture.h"

#include "swprotocol.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include <cstring>

namespace {

// Sizes seen by one phone are few (its level and their rotations); the cache is reset beyond that.
constexpr int maxCachedBackgrounds = 4;
// The band is read this far below the top, so it survives scaling down to about a quarter.
constexpr int bandReadRow = 3;

QFont fontOf(int pixelSize, bool bold)
{
    QFont font;
    // Qt wants a pixel size above 0, but the divisions below give 0 for tiny pictures.
    font.setPixelSize(qMax(1, pixelSize));
    font.setBold(bold);
    return font;
}

// Limited by both sides so the id fits either way up: 720x1280 gives min(102, 142) = 102.
int idPixels(QSize s)
{
    return qMin(s.width() / 7, s.height() / 9);
}

int counterPixels(QSize s)
{
    return qMin(s.width() / 14, s.height() / 20);
}

int typedPixels(QSize s)
{
    return qMin(s.width() / 18, s.height() / 26);
}

QColor inkOn(const QColor& background)
{
    return qGray(background.rgb()) > 128 ? Qt::black : Qt::white;
}

// Rows are restored and encoded whole, so a dirty area is widened to the full width.
QRect fullRows(const QRect& rect, int width)
{
    return QRect(0, rect.top(), width, rect.height());
}

} // namespace

SimPhonePicture::SimPhonePicture(const QString& id)
    : m_id(id)
{
}

void SimPhonePicture::setSize(QSize size)
{
    // A real change discards the canvas and all encoded rows, so an unchanged size must return
    // here.
    if (size == m_size)
        return;
    m_size = size;
    m_redrawAll = true;
}

void SimPhonePicture::setTouch(QPoint point)
{
    if (point == m_touch)
        return;
    m_touch = point;
    m_changed |= Marker;
}

void SimPhonePicture::setTypedText(const QString& text)
{
    if (text == m_typed)
        return;
    m_typed = text;
    m_changed |= Typed;
}

void SimPhonePicture::appendRuns(std::vector<uint8_t>* out)
{
    render();
    for (const std::vector<uint8_t>& runs : m_rowRuns)
        out->insert(out->end(), runs.begin(), runs.end());
}

QImage SimPhonePicture::snapshot()
{
    render();
    // A deep copy, so the caller's image shares no pixels with the canvas that the next render
    // draws on.
    return m_canvas.copy();
}

QColor SimPhonePicture::background(const QString& id)
{
    // FNV-1a over the UTF-16 units, wrapping at 32 bits. Only the hue depends on the id;
    // saturation and value are fixed.
    quint32 hash = 2166136261u;
    for (const QChar c : id)
        hash = (hash ^ c.unicode()) * 16777619u;
    return QColor::fromHsv(int(hash % 360), 150, 210);
}

int SimPhonePicture::frameNumber(const QImage& image)
{
    if (image.width() < bandBlocks || image.height() < 1)
        return -1;
    const int y = qMin(bandReadRow, image.height() - 1);
    int number = 0;
    for (int i = 0; i < bandBlocks; ++i) {
        // The middle of block i, away from edges blurred by scaling: at width 720 the blocks are
        // 45 wide and the samples fall at 22, 67 and so on.
        const int x = (2 * i + 1) * image.width() / (2 * bandBlocks);
        // The threshold at half grey tolerates colours shifted by conversion. The leftmost block
        // is shifted in first and ends up as the highest bit.
        number = number << 1 | (qGray(image.pixel(x, y)) >= 128 ? 1 : 0);
    }
    return number;
}

QPoint SimPhonePicture::emptySpot(QSize size)
{
    // Near the bottom left, below the typed text: (72, 1216) for 720x1280, where that text ends at
    // row 728.
    return QPoint(size.width() / 10, size.height() - size.height() / 20);
}

// The reference points into the hash, so use it before the next call, which may insert or clear.
const QImage& SimPhonePicture::backgroundFor(QSize size)
{
    // Width in the upper 32 bits, height in the lower, so a size and its rotation get separate
    // entries.
    const quint64 key = quint64(size.width()) << 32 | quint32(size.height());
    auto found = m_backgrounds.constFind(key);
    if (found != m_backgrounds.constEnd())
        return *found;
    if (m_backgrounds.size() >= maxCachedBackgrounds)
        m_backgrounds.clear();
    QImage image(size, QImage::Format_RGB32);
    const QColor colour = background(m_id);
    image.fill(colour);
    QPainter painter(&image);
    painter.setPen(inkOn(colour));
    painter.setFont(fontOf(idPixels(size), true));
    painter.drawText(QRect(0, size.height() / 5, size.width(), idPixels(size) * 3 / 2), Qt::AlignCenter, m_id);
    // The painter must let go of the image before it is copied into the hash.
    painter.end();
    return *m_backgrounds.insert(key, image);
}

// At 720x1280 the counter takes rows 486 to 561 and the typed text 665 to 728, so they do not
// overlap.
QRect SimPhonePicture::counterRows() const
{
    return QRect(0, m_size.height() * 38 / 100, m_size.width(), counterPixels(m_size) * 3 / 2);
}

QRect SimPhonePicture::typedRows() const
{
    return QRect(0, m_size.height() * 52 / 100, m_size.width(), typedPixels(m_size) * 8 / 5);
}

QRect SimPhonePicture::markerRect(QPoint point) const
{
    // Negative coordinates, as before the first touch, mean no marker.
    if (point.x() < 0 || point.y() < 0)
        return QRect();
    const int radius = qMax(6, qMin(m_size.width(), m_size.height()) / 30);
    return QRect(point.x() - radius, point.y() - radius, 2 * radius + 1, 2 * radius + 1);
}

void SimPhonePicture::render()
{
    const QRect whole(QPoint(0, 0), m_size);
    QRegion dirty;
    if (m_redrawAll) {
        // A new QImage holds undefined pixels; marking the whole picture dirty gets each row
        // filled from the background before painting.
        m_canvas = QImage(m_size, QImage::Format_RGB32);
        m_rowRuns.assign(size_t(m_size.height()), {});
        dirty = whole;
    } else {
        // The band and the counter change with every frame.
        dirty = QRegion(0, 0, m_size.width(), bandHeight) + counterRows();
        if (m_changed & Typed)
            dirty += typedRows();
        // Takes in the rows of the old marker as well as the new; otherwise the old one would stay
        // on the canvas.
        if (m_changed & Marker)
            dirty += QRegion(fullRows(m_markerDrawn, m_size.width())) + fullRows(markerRect(m_touch), m_size.width());
        // A marker near an edge reaches outside the picture, and the rows below index the canvas
        // and m_rowRuns directly.
        dirty &= whole;
    }
    // All parts span the full width, so the region consists of separate bands and no row is
    // handled twice.
    for (const QRect& rows : dirty)
        restoreRows(rows);
    QPainter painter(&m_canvas);
    // Keeps paint off rows that are not encoded again, where canvas and runs would drift apart.
    painter.setClipRegion(dirty);
    paint(&painter, dirty);
    painter.end();
    for (const QRect& rows : dirty) {
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            encodeRow(y);
    }
    m_changed = 0;
    m_redrawAll = false;
}

void SimPhonePicture::restoreRows(const QRect& rows)
{
    const QImage& source = backgroundFor(m_size);
    // Both images have the same size and format, so their lines are equally long.
    for (int y = rows.top(); y <= rows.bottom(); ++y)
        std::memcpy(m_canvas.scanLine(y), source.constScanLine(y), size_t(m_canvas.bytesPerLine()));
}

void SimPhonePicture::paint(QPainter* painter, const QRegion& dirty)
{
    const int width = m_size.width();
    for (int i = 0; i < bandBlocks; ++i) {
        // Block i shows bit 15 - i: frame 5 lights blocks 13 and 15. Only the low 16 bits fit, so
        // frame 65536 reads as 0.
        const bool one = (m_frameNumber >> (bandBlocks - 1 - i)) & 1;
        // Taking both edges from the same formula leaves no gaps when the width is not a multiple
        // of 16: at 100 the first blocks are 6, 6, 6 and 7 wide.
        const int left = i * width / bandBlocks;
        painter->fillRect(left, 0, (i + 1) * width / bandBlocks - left, bandHeight, one ? Qt::white : Qt::black);
    }
    painter->setPen(inkOn(background(m_id)));
    painter->setFont(fontOf(counterPixels(m_size), false));
    painter->drawText(counterRows(), Qt::AlignCenter, QStringLiteral("#%1").arg(m_frameNumber));
    // Also true when only the marker crossed these rows, since restoreRows has wiped the text
    // there.
    if (dirty.intersects(typedRows())) {
        painter->setFont(fontOf(typedPixels(m_size), false));
        const QRect typed = typedRows().adjusted(width / 20, 0, -width / 20, 0);
        // Cuts on the left, so the newest text stays visible.
        painter->drawText(typed, Qt::AlignCenter,
                          QFontMetrics(painter->font()).elidedText(m_typed, Qt::ElideLeft, typed.width()));
    }
    // Remembered so the next render can clear these rows if the marker moves.
    m_markerDrawn = markerRect(m_touch);
    // Needed even for an unmoved marker when, say, the counter rows cross it and were just
    // restored.
    if (m_markerDrawn.isValid() && dirty.intersects(m_markerDrawn)) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Qt::black, 2));
        painter->setBrush(markerColor());
        painter->drawEllipse(m_markerDrawn);
    }
}

// Runs end with their row, which lets a single row be replaced without touching the others. A row
// of one colour at width 720 is one run of 720.
void SimPhonePicture::encodeRow(int y)
{
    std::vector<uint8_t>& runs = m_rowRuns[size_t(y)];
    runs.clear();
    const auto* line = reinterpret_cast<const uint32_t*>(m_canvas.constScanLine(y));
    const auto push = [&runs](uint32_t count, uint32_t pixel) {
        const size_t at = runs.size();
        runs.resize(at + swproto::kRunSize);
        swproto::storeU32(runs.data() + at, count);
        swproto::storeU32(runs.data() + at + 4, pixel);
    };
    // There is a first pixel, because an empty picture has no dirty rows.
    uint32_t pixel = line[0];
    uint32_t count = 1;
    for (int x = 1; x < m_size.width(); ++x) {
        if (line[x] == pixel) {
            ++count;
            continue;
        }
        push(count, pixel);
        pixel = line[x];
        count = 1;
    }
    // The loop pushes a run only when the colour changes, so the last one is still open here.
    push(count, pixel);
}
