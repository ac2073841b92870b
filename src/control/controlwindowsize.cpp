/*
 * Works out the control window's size from the picture's shape, the slider and the free room, and
 * from the resulting height which buttons fit. The smaller functions correct the window's
 * position, add a quarter turn and decide on key titles. No widget is touched; the caller applies
 * the results.
 */
#include "controlwindowsize.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int screenReserve = 70;
constexpr int taskbarReserve = 40;
constexpr int minimumBase = 538;
// The height, without the input strip, below which the buttons a portrait window always shows (twelve of 39 px
// and "恢复出厂" of 57, under the title bar) no longer fit with their icons.
constexpr int portraitKeysHeight = 569;

struct PictureSides {
    int shortSide;
    int longSide;
};

PictureSides sidesOf(const QSize& picture)
{
    if (picture.height() > picture.width())
        return {picture.width(), picture.height()};
    return {picture.height(), picture.width()};
}

// `height`: the window's without the input strip, which takes nothing from the button column's side.
QMap<QString, bool> shownByHeight(bool landscape, int height)
{
    if (landscape)
        return {{QStringLiteral("btn_wifi"), true}, {QStringLiteral("btn_file"), height > 463}};
    return {{QStringLiteral("btn_wifi"), height > 743},
            {QStringLiteral("btn_keyboard"), height > 687},
            {QStringLiteral("btn_app"), height > 651},
            {QStringLiteral("btn_gps"), height > 615}};
}

} // namespace

ControlSize controlWindowSize(const ControlSizeInput& in)
{
    ControlSize out;
    // Length of the picture's long side at slider 0. A portrait baseSize of 600 gives 510 and is
    // raised to 538.
    const int base = std::max(in.landscape ? in.baseSize : int(std::trunc(in.baseSize * 0.85)), minimumBase);
    // The wide product cannot overflow, and leaving here protects the divisions by a side below;
    // callers have to look at valid.
    if (qint64(in.picture.width()) * in.picture.height() == 0)
        return out;
    const PictureSides sides = sidesOf(in.picture);
    const int k = base * sides.shortSide / sides.longSide;
    const int tallest = std::min(in.screen.height() - screenReserve, in.freeHeight);
    int room = tallest - in.titleHeight - in.frameBorder;
    if (in.stripShown)
        room -= in.stripHeight;
    // A dock not laid out yet has no height to speak of.
    room = std::max(room, 0);
    // Single precision, as the slider's steps were tuned with.
    const float b = float(base);
    int pictureWidth = 0;
    int pictureHeight = 0;
    if (!in.landscape) {
        // Slider 100 fills the room. With base 680 and room 850, m is 0.25, and slider 50 gives
        // 1.125 * 680 = 765; a 1080 x 2400 picture is then 344 wide.
        const float m = std::max(0.0f, float(room) / b - 1.0f);
        pictureHeight = std::min(int(std::trunc((float(in.slider) * m / 100.0f + 1.0f) * b)), room);
        pictureWidth = pictureHeight * sides.shortSide / sides.longSide;
    } else {
        const float across = float(in.screen.width() - in.columnWidth - in.frameBorder) / b;
        // The tighter of width and height limits the growth, reached at slider 150. With base 600,
        // k 270, 1200 across and room 675, m is 1, and slider 75 gives 900 x 405 for a 2400 x 1080
        // picture.
        const float m = std::max(0.0f, std::min(across, float(room) / float(k)) - 1.0f);
        pictureWidth = int(std::trunc((float(in.slider) * m / 150.0f + 1.0f) * b));
        pictureHeight = pictureWidth * sides.shortSide / sides.longSide;
        // Happens when even the base size is too high for the room, as m never goes below 0; the
        // width then follows from the height to keep the proportions.
        if (pictureHeight > room) {
            pictureHeight = room;
            pictureWidth = room * sides.longSide / sides.shortSide;
        }
    }
    const int heightWithoutStrip = pictureHeight + in.frameBorder + in.titleHeight;
    out.valid = true;
    out.window = QSize(pictureWidth + in.frameBorder + in.columnWidth,
                       heightWithoutStrip + (in.stripShown ? in.stripHeight : 0));
    out.shownButtons = shownByHeight(in.landscape, heightWithoutStrip);
    out.compactButtons = !in.landscape && heightWithoutStrip < portraitKeysHeight;
    return out;
}

QPoint keepOnScreen(const QRect& g, const QSize& screen)
{
    QRect moved = g;
    // On a screen 1080 high, a window of height 700 at y 500 would end at 1200, past 1040, and
    // moves up to 340.
    if (moved.y() + moved.height() > screen.height() - taskbarReserve)
        moved.moveTo(moved.x(), std::max(0, screen.height() - taskbarReserve - moved.height()));
    // A window starting at or beyond the left edge is left alone.
    if (moved.x() + moved.width() > screen.width() && moved.x() >= 1 && moved.x() <= screen.width() - 1)
        moved.moveTo(std::max(0, screen.width() - moved.width()), moved.y());
    return moved.topLeft();
}

int turnedRotation(int rotation, bool clockwise)
{
    // Adding 270 in place of subtracting 90 keeps the result from going negative: 0 turns back to
    // 270.
    return (rotation + (clockwise ? 90 : 270)) % 360;
}

bool landscapeKeepsKeyTitles(int slider)
{
    return slider >= 25;
}

bool popupKeepsKeyTitles(int rotation, int slider)
{
    // Only a sideways picture can lose its titles, at slider 25 or less.
    return !(rotation % 180 != 0 && slider <= 25);
}
