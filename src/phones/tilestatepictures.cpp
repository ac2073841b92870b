/*
 * Paints a tile's state as two pixmaps laid over each other: a header band with number and name,
 * kept per tile, and a body with frame, fill and state picture, shared through one cache for the
 * process. reset() sets the values the header is made from and has to come before draw(), which
 * does nothing while either side is under 4 pixels. Both pixmaps take their geometry from
 * layoutFor(), so band, frame and picture area fit together.
 */
#include "tilestatepictures.h"

#include "theme.h"

#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace {

using State = TileStatePictures::State;

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// A number on the white box of the dark headers needs more contrast than the theme's primary colour gives.
QColor onWhiteBox(const QColor& colour)
{
    return colour.darker(180);
}

// The index is a slot in the tile's `headers` array, so it must stay below that array's size of 4,
// and two looks that differ must not share one.
struct HeaderLook {
    int index; // states that look alike share one header
    QColor band, numberBox, number, name;
};

HeaderLook headerLook(State state)
{
    switch (state) {
    case State::Selected:
        return {1, ColorPrimary, ColorFontDefault, onWhiteBox(ColorPrimary), ColorFontWhite};
    case State::UnderControl:
        return {2, ColorPrimary_Control, ColorFontDefault, onWhiteBox(ColorPrimary_Control), ColorFontWhite};
    case State::StreamLost:
    case State::Exchanging:
    case State::Maintenance:
        return {3, ColorPrimary_Disconnect, ColorFontDefault, onWhiteBox(ColorPrimary_Disconnect), ColorFontWhite};
    default:
        // Normal and Hovered end here: hovering changes the body alone.
        return {0, ColorFontDefault, ColorPrimary, ColorFontWhite, ColorPrimary};
    }
}

struct BodyLook {
    QColor frame;
    qreal frameWidth;
    QColor fill; // invalid: not filled
};

BodyLook bodyLook(State state)
{
    switch (state) {
    case State::Hovered:
        return {ColorPrimary, 1, withAlpha(ColorPrimary, 30)};
    case State::Selected:
        return {ColorPrimary, 5, withAlpha(ColorInfo, 30)};
    case State::UnderControl:
        return {ColorPrimary_Control, 5, {}};
    case State::StreamLost:
        return {ColorPrimary_Disconnect, 5, {}};
    case State::Exchanging:
    case State::Maintenance:
        return {Qt::black, 5, {}};
    default:
        return {withAlpha(ColorInfo, 80), 1, {}};
    }
}

QPixmap transparentPixmap(const QSize& size)
{
    QPixmap pixmap(size);
    // A new pixmap's content is undefined; the transparent fill also lets what was painted below
    // the tile's pictures show through.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The icon's bottom edge lies 10 pixels above two thirds of the frame height on tall tiles and 10
// below it on others. For a 101 x 202 tile the scale is 1 and the frame 98 x 201, so the 48 pixel
// icon goes to x 25, y 76 and the text starts at y 144.
void drawRepairBadge(QPainter& painter, const TileStatePictures::Layout& layout, bool tall, const QString& text)
{
    static QSvgRenderer repair(QStringLiteral(":/resource/repair.svg"));
    const QRectF& frame = layout.frame;
    const qreal scale = layout.scale;
    const int side = int(48 * scale);
    const int x = int(frame.width() * 0.5 - side * 0.5);
    const int y = tall ? int(frame.height() * 2 / 3 - side - 10) : int(frame.height() * 2 / 3 - side + 10);
    repair.render(&painter, QRectF(x, y, side, side));
    painter.save();
    // Scaling the painter enlarges the text without touching the font; the rectangle is divided by
    // the same factor to land where it should.
    painter.scale(scale, scale);
    painter.drawText(QRectF(0, frame.height() * 2 / 3 / scale + 10, frame.width() / scale, frame.height() / scale),
                     Qt::AlignHCenter | Qt::AlignTop, text);
    painter.restore();
}

QPixmap makeBody(State state, const QSize& size)
{
    const TileStatePictures::Layout layout = TileStatePictures::layoutFor(size);
    const BodyLook look = bodyLook(state);
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    // Fill first, then the frame, then the state's picture, each over the one before. Looks
    // without a fill carry an invalid colour and skip the first step.
    if (look.fill.isValid())
        painter.fillRect(layout.frame, look.fill);
    painter.setPen(QPen(look.frame, look.frameWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(layout.frame);
    if (state == State::UnderControl)
        painter.drawPixmap(layout.area, QPixmap(QStringLiteral(":/resource/control.png")));
    else if (state == State::StreamLost)
        painter.drawPixmap(layout.area, QPixmap(QStringLiteral(":/resource/disconnect.png")));
    else if (state == State::Exchanging || state == State::Maintenance)
        drawRepairBadge(painter, layout, size.width() < size.height(),
                        state == State::Exchanging ? QStringLiteral("无损换机中") : QStringLiteral("设备维护中"));
    return pixmap;
}

} // namespace

TileStatePictures::Layout TileStatePictures::layoutFor(const QSizeF& tile)
{
    Layout layout;
    // A shorter side of 101 pixels gives scale 1. Smaller tiles get a scale below 1, which shrinks
    // the repair badge but not the header font.
    layout.scale = qMin(tile.width(), tile.height()) / 101;
    // The header text grows with the tile, never below the default size.
    if (layout.scale > 1)
        layout.font.setPointSizeF(layout.font.pointSizeF() * layout.scale);
    const QFontMetricsF metrics(layout.font);
    const qreal digitWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    const qreal textHeight = metrics.lineSpacing();
    layout.frame = QRectF(0, 0, tile.width() - 3, tile.height() - 1);
    layout.header = QRectF(0, 0, tile.width(), 10.0 / 3 + textHeight + 3);
    // Five digits wide, for the three-digit number with a space on both sides that header() draws.
    layout.numberBox = QRectF(5, 2, 5 * digitWidth, textHeight);
    const qreal nameX = layout.numberBox.right() + 5;
    layout.nameBox = QRectF(nameX, layout.numberBox.y(), layout.header.width() - nameX, textHeight);
    const int top = int(layout.header.height());
    // Down to the frame's bottom line, so no background shows between the picture and the frame.
    layout.area = QRect(int(layout.frame.x() + 3), top, int(layout.frame.width() - 6 + 1),
                        int(layout.frame.bottom()) - top);
    return layout;
}

void TileStatePictures::reset(const QSizeF& tile, int newOrder, const QString& newName)
{
    // Setting the same values again keeps the headers already made.
    if (tile == size && newOrder == order && newName == name)
        return;
    size = tile;
    order = newOrder;
    name = newName;
    // A null pixmap means "not made yet" to header(). The shared bodies need no reset, as their
    // key holds the size.
    headers.fill(QPixmap());
}

// The reference holds only until the next call, which may empty the cache.
const QPixmap& TileStatePictures::body(State state, const QSize& size)
{
    static QHash<quint64, QPixmap>* const made = new QHash<quint64, QPixmap>; // lives until the process ends
    // Every zoom step and window size makes a new tile size: pictures of sizes no longer shown are let go.
    constexpr int keptPictures = 64;
    // State from bit 48 up, width from bit 24, height below: sides under 2^24 pixels cannot run
    // into each other's bits.
    const quint64 key = quint64(state) << 48 | quint64(quint32(size.width())) << 24 | quint32(size.height());
    auto found = made->find(key);
    if (found == made->end()) {
        // The whole cache goes at once; sizes still shown are made again at their next draw.
        if (made->size() >= keptPictures)
            made->clear();
        found = made->insert(key, makeBody(state, size));
    }
    return *found;
}

const QPixmap& TileStatePictures::header(State state)
{
    const HeaderLook look = headerLook(state);
    QPixmap& pixmap = headers[size_t(look.index)];
    if (!pixmap.isNull())
        return pixmap;
    const Layout layout = layoutFor(size);
    // The height is rounded up so that a fractional last row of the band is not cut off.
    pixmap = transparentPixmap(QSize(int(size.width()), int(std::ceil(layout.header.height()))));
    QPainter painter(&pixmap);
    painter.setFont(layout.font);
    painter.fillRect(layout.header, look.band);
    painter.fillRect(layout.numberBox, look.numberBox);
    painter.setPen(look.number);
    // Padded with zeros to three digits: order 7 is drawn as " 007 ".
    painter.drawText(layout.numberBox, QStringLiteral(" %1 ").arg(order, 3, 10, QLatin1Char('0')), QTextOption());
    painter.setPen(look.name);
    const QString elided = QFontMetricsF(layout.font).elidedText(name, Qt::ElideRight, layout.nameBox.width());
    painter.drawText(layout.nameBox, elided, QTextOption());
    return pixmap;
}

void TileStatePictures::draw(QPainter& painter, State state)
{
    // Also catches a tile that was never reset, whose default size is -1 x -1.
    if (size.width() < 4 || size.height() < 4)
        return; // nothing to draw into yet
    painter.drawPixmap(QPointF(0, 0), header(state));
    // Cut to whole pixels, so tiles that differ by a fraction share one body.
    painter.drawPixmap(QPointF(0, 0), body(state, QSize(int(size.width()), int(size.height()))));
}
