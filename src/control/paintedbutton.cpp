/*
 * Turns mouse events into repaints and click signals, and supplies the painting steps that
 * subclasses share. A subclass calls fillFace() first and useTitleFont() before its text, because
 * fillFace() leaves the painter without a pen.
 */
#include "paintedbutton.h"

#include "theme.h"

#include <QMouseEvent>
#include <QPainter>

PaintedButton::PaintedButton(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, move events arrive only while a mouse button is held, and hovering would
    // go unnoticed.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void PaintedButton::setIcon(QPixmap pixmap)
{
    icon = pixmap;
    update();
}

void PaintedButton::setTooltip1(QString tooltip)
{
    setToolTip(tooltip);
    update();
}

void PaintedButton::setChecked(bool value)
{
    checked = value;
    // Emitted even when the value is unchanged, so a slot that unconditionally sets this same
    // button again would recurse.
    emit CheckedChanged(checked);
    update();
}

bool PaintedButton::isChecked()
{
    return checked;
}

void PaintedButton::mouseMoveEvent(QMouseEvent* event)
{
    if (mouse.move(*this, *event))
        update();
}

void PaintedButton::leaveEvent(QEvent*)
{
    if (mouse.leave())
        update();
}

void PaintedButton::mousePressEvent(QMouseEvent*)
{
    if (mouse.press())
        update();
}

void PaintedButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (!mouse.release())
        return;
    update();
    // clicked() comes first for whichever mouse button was used; the middle one emits nothing
    // more.
    emit clicked();
    if (event->button() == Qt::LeftButton)
        emit LeftClicked();
    else if (event->button() == Qt::RightButton)
        emit RightClicked();
}

void PaintedButton::fillFace(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    fillButtonFace(painter, rect(), controlButtonColor(), mouse.hovered || checked, mouse.pressed);
}

void PaintedButton::useTitleFont(QPainter& painter)
{
    QFont font = painter.font();
    font.setPointSize(10);
    painter.setFont(font);
    painter.setPen(QColor(ColorFontWhite));
}
