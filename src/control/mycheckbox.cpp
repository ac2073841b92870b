/*
 * Paints a check box and its title, and flips the state on a completed click. The mouse helper
 * tracks hover and press, and its return values decide whether to repaint. Setting the state from
 * code repaints without a signal, so mirroring it between windows cannot start a loop.
 */
#include "mycheckbox.h"

#include "theme.h"

#include <QPainter>

MyCheckBox::MyCheckBox(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(60, 22);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void MyCheckBox::setChecked(bool value)
{
    if (value == checked)
        return;
    checked = value;
    update();
}

void MyCheckBox::setTitle(QString title)
{
    text = title;
    update();
}

void MyCheckBox::mouseMoveEvent(QMouseEvent* event)
{
    if (mouse.move(*this, *event))
        update();
}

void MyCheckBox::leaveEvent(QEvent*)
{
    if (mouse.leave())
        update();
}

void MyCheckBox::mousePressEvent(QMouseEvent*)
{
    if (mouse.press())
        update();
}

void MyCheckBox::mouseReleaseEvent(QMouseEvent*)
{
    if (!mouse.release())
        return;
    // update() only schedules a repaint, so the painting sees the state flipped below. The signal
    // comes last, so a slot that calls isChecked() gets the new value.
    update();
    checked = !checked;
    emit CheckStateChanged(checked);
}

void MyCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    fillButtonFace(painter, rect(), ColorPrimary, mouse.hovered, mouse.pressed);
    painter.setPen(Qt::black);
    painter.setBrush(QColor(ColorFontWhite));
    painter.drawRect(8, 4, 14, 14);
    if (checked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(ColorPrimary));
        // The mark sits 3 px inside the 14 px box: 8 + 3 = 11, 4 + 3 = 7, and 14 - 6 = 8 wide.
        painter.drawRect(11, 7, 8, 8);
    }
    painter.setPen(QColor(ColorFontWhite));
    painter.drawText(QRect(30, 1, 30, 20), Qt::AlignCenter, text);
}
