/*
 * Shows a count as a styled label and reports clicks on it. The type picks caption and colour from
 * one table: setNum() builds the text from them, while paintEvent() looks the colour up at each
 * paint. Set the type before the number, since setType() only stores it.
 */
#include "devnum.h"

#include <QPainter>

namespace {

struct CountLook {
    const char* caption;
    const char* colour;
};

const CountLook looks[] = {
    {"总设备数", "#2196F3"},
    {"传输成功", "#4CAF50"},
    {"传输失败", "#F44336"},
    {"传输中", "#03A9F4"},
};

const CountLook& lookOf(int type)
{
    // Clamping keeps the index inside the table: -1 reads entry 0 and 7 reads entry 3.
    return looks[qBound(0, type, 3)];
}

} // namespace

DevNum::DevNum(QWidget* parent) : QLabel(parent) {}

void DevNum::setNum(int n)
{
    number = n;
    const CountLook& look = lookOf(type);
    setStyleSheet(QStringLiteral("border: 1px solid #e5e7eb; padding-left: 8px; border-radius: 2px;"));
    setText(QStringLiteral("<html><head/><body><p><span style=\" color:#999999;\">%1</span></p><p><span "
                           "style=\" font-size:14pt; font-weight:700;color:%3; \">%2</span></p></body></html>")
                .arg(QString::fromUtf8(look.caption), QString::number(n), QLatin1String(look.colour)));
}

void DevNum::setChecked(bool value)
{
    checked = value;
    update();
}

void DevNum::setType(int value)
{
    type = value;
}

void DevNum::mousePressEvent(QMouseEvent* event)
{
    // A click never unchecks the tile; a checked one just emits again.
    if (!checked)
        setChecked(true);
    emit clicked(type, true);
    QLabel::mousePressEvent(event);
}

void DevNum::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    if (checked)
        painter.fillRect(QRect(4, 1, width() - 5, height() - 2), QColor(QStringLiteral("#EEEEEE")));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(QLatin1String(lookOf(type).colour)));
    // Angles are in sixteenths of a degree.
    painter.drawPie(QRectF(0, 0, 8, 8), 90 * 16, 90 * 16);
    painter.drawRect(QRectF(0, 4, 4, height() - 8));
    painter.drawPie(QRectF(0, height() - 8, 8, 8), 180 * 16, 90 * 16);
    // This painter must end before the base class opens its own on the same widget.
    painter.end();
    QLabel::paintEvent(event);
}
