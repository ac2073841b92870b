/*
 * Draws a switch and animates its slider with a 10 ms timer. A press or a changed value goes
 * through one toggle function, which updates the state, emits the signal and sets the slider's
 * target. Timer ticks then move startX towards endX, and painting derives the slider's position
 * from startX.
 */
#include "switchbutton.h"

#include "theme.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

SwitchButton::SwitchButton(QWidget* parent)
    : QWidget(parent)
    , bgColorOn(ColorPrimary)
    , timer(new QTimer(this))
{
    timer->setInterval(10);
    connect(timer, SIGNAL(timeout()), this, SLOT(updateValue()));
}

bool SwitchButton::getChecked() const
{
    return checked;
}

QSize SwitchButton::sizeHint() const
{
    return QSize(40, 20);
}

void SwitchButton::setValue(bool value)
{
    // Setting the present value emits no signal, so two switches connected to each other do not
    // loop.
    if (value != checked)
        toggleTo(value);
}

void SwitchButton::mousePressEvent(QMouseEvent*)
{
    toggleTo(!checked);
}

void SwitchButton::toggleTo(bool value)
{
    checked = value;
    emit statusChanged(checked);
    // At least one pixel per tick: narrower than 8 px the slide would otherwise never arrive.
    step = std::max(1, width() / 8);
    // At 40 x 20 the target is 22 and the step 5.
    endX = checked ? width() - height() + 2 : 0;
    if (animation) {
        timer->start();
    } else {
        startX = endX;
        update();
    }
}

void SwitchButton::updateValue()
{
    // The direction follows the state, so a toggle in mid-slide turns back from where the slider
    // is. Switching on at 40 x 20 gives 5, 10, 15, 20, 25; the next tick sets 22 and stops the
    // timer.
    if (checked && startX < endX) {
        startX += step;
    } else if (!checked && startX > endX) {
        startX -= step;
    } else {
        startX = endX;
        timer->stop();
    }
    update();
}

void SwitchButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);

    QColor track = checked ? bgColorOn : bgColorOff;
    if (isEnabled())
        track.setAlpha(220);
    painter.setBrush(track);
    const int radius = height() / 2;
    painter.drawRoundedRect(rect(), radius, radius);

    const int diameter = height() - 2 * space - 2;
    // The cap keeps an overshooting slider inside the right edge: at 40 x 20 the diameter is 14,
    // so startX 25 is drawn at 24, not 27.
    const int x = std::min(space + startX, width() - space - diameter);
    painter.setBrush(checked ? sliderColorOn : sliderColorOff);
    painter.drawEllipse(x, space + 1, diameter, diameter);
}
