#include "popupwindows.h"

#include "boxqueue.h"

#include <QTimer>
#include <QWidget>

void showAfter(QWidget* widget, int ms)
{
    // The widget is the timer's context: deleting it drops the timer.
    QTimer::singleShot(ms, widget, [widget] { BoxQueue::openInTurn(widget); });
}
