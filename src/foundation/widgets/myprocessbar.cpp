/*
 * Paints the progress bar by itself instead of through the style: track, fill, outline, then the
 * text in a strip kept free on the right. setRightText measures that strip, and sizeHint and
 * paintEvent both use the stored width. fillPath turns the value into a shape that never leaves
 * the pill.
 */
#include "myprocessbar.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

const QColor trackOutline(QStringLiteral("#999999"));
const QColor fillColour(QStringLiteral("#67B5B7"));

} // namespace

MyProcessBar::MyProcessBar(QWidget* parent)
    : QProgressBar(parent)
    , timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, &MyProcessBar::sltTimerOut);
    timer->start(50);
    setTextVisible(false);
}

void MyProcessBar::setRightText(const QString& text)
{
    if (text == rightText)
        return;
    rightText = text;
    // The extra 10 pixels leave 5 on either side of the centred text.
    rightTextWidth = text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text) + 10;
    updateGeometry();
    update();
}

QSize MyProcessBar::sizeHint() const
{
    QSize size = QProgressBar::sizeHint();
    if (rightTextWidth > 0)
        size.rwidth() += rightTextWidth;
    return size;
}

void MyProcessBar::sltTimerOut()
{
    if (value() != 0)
        update();
}

QPainterPath MyProcessBar::fillPath(int trackWidth) const
{
    QPainterPath path;
    const int r = height() / 2;
    // Twice the halved height, so an odd height of 21 gives a radius of 10 and a diameter of 20.
    const int e = 2 * r;
    // An empty range (maximum 0) or a reset bar (value below the minimum) has nothing to fill.
    if (r <= 0 || maximum() <= 0)
        return path;
    // A track of 200 with value 30 of 100 gives p = 60; the clamp holds values outside the range
    // within the track.
    const double p = std::clamp(double(trackWidth) * value() / maximum(), 0.0, double(trackWidth));
    if (p <= 0)
        return path;

    // From one full diameter on, both round ends fit: the left half circle runs from top to
    // bottom, the line follows the lower edge, and the right half circle climbs back up.
    if (p >= e) {
        path.moveTo(r, 0);
        path.arcTo(QRectF(0, 0, e, e), 90, 180);
        path.lineTo(p - r, e);
        path.arcTo(QRectF(p - e, 0, e, e), 270, 180);
        path.closeSubpath();
        return path;
    }
    // A shorter fill is the left end's circle cut at x = p. With r = 10 and p = 5 the angle is 60
    // degrees and s about 8.66, so the arc starts at 120 degrees and spans 120.
    const double alphaRad = std::acos(std::abs(p - r) / r);
    const int alpha = int(qRadiansToDegrees(alphaRad));
    const double s = r * std::sin(alphaRad);
    path.moveTo(p, r - s);
    if (p <= r)
        path.arcTo(QRectF(0, 0, e, e), 180 - alpha, 2 * alpha); // segment left of the chord x = p
    else
        path.arcTo(QRectF(0, 0, e, e), alpha, 360 - 2 * alpha); // disc without its part right of x = p
    path.closeSubpath();
    return path;
}

void MyProcessBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const bool withText = !rightText.isEmpty() && rightTextWidth > 0;
    const int trackWidth = withText ? width() - rightTextWidth : width();
    const int radius = height() / 2;
    const QRect track(0, 0, trackWidth, height());

    painter.setPen(QPen(trackOutline, 1));
    painter.setBrush(QColor(255, 255, 255, 51));
    painter.drawRoundedRect(track, radius, radius);

    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColour);
    painter.drawPath(fillPath(trackWidth));

    // The outline is drawn again because the fill has covered its left part.
    painter.setPen(QPen(trackOutline, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(track, radius, radius);

    if (withText) {
        painter.setPen(Qt::black);
        painter.drawText(QRect(trackWidth, 0, rightTextWidth, height()), Qt::AlignCenter, rightText);
    }
}
