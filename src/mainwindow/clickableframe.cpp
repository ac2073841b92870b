/*
 * Emits clicked() for a left press before QFrame handles the event, whichever button.
 */
#include "clickableframe.h"

#include <QMouseEvent>

ClickableFrame::ClickableFrame(QWidget* parent) : QFrame(parent) {}

void ClickableFrame::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QFrame::mousePressEvent(event);
}
