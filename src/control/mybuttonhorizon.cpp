/*
 * Paints a fixed 72 by 30 button with the icon at the left edge, using the base class for mouse
 * state, face and font.
 */
#include "mybuttonhorizon.h"

#include <QPainter>

MyButtonHorizon::MyButtonHorizon(QWidget* parent)
    : PaintedButton(parent)
{
    setFixedSize(72, 30);
}

void MyButtonHorizon::setTitle(QString title)
{
    text = title;
    setToolTip(title);
    update();
}

QString MyButtonHorizon::title()
{
    return text;
}

void MyButtonHorizon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    fillFace(painter);
    painter.drawPixmap(QRect(0, (height() - iconSize) / 2, iconSize, iconSize), icon);
    useTitleFont(painter);
    // The text starts at x = 25, so a title wider than the remaining 47 px is cut at the button's
    // edge.
    painter.drawText(QRect(iconSize + 5, 0, width(), 30), Qt::AlignLeft | Qt::AlignVCenter, text);
}
