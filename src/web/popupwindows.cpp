#include "popupwindows.h"

#include "ownedwindows.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

void showAfter(QWidget* widget, int ms)
{
    // The widget is the timer's context: deleting it drops the timer.
    QTimer::singleShot(ms, widget, [widget] {
        QWidget* parent = widget->parentWidget();
        if (!parent) {
            widget->show();
            return;
        }
        whenNoneOpenOver(parent, [shown = QPointer<QWidget>(widget)] {
            if (shown)
                shown->show();
        });
    });
}
