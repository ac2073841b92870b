#include "popupwindows.h"

#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

void showAfter(QWidget* widget, int ms)
{
    // The widget is the timer's context: deleting it drops the timer.
    QTimer::singleShot(ms, widget, [widget] { widget->show(); });
}

namespace {

QWindow* handleOf(QWidget* widget)
{
    if (!widget)
        return nullptr;
    widget->winId(); // creates the native window when it does not exist yet
    return widget->windowHandle();
}

QWindow* ownParentWindow(QWidget* popup)
{
    QWidget* parent = popup->parentWidget();
    return parent ? handleOf(parent->window()) : nullptr;
}

const char keptAboveProperty[] = "orvKeptAbove";

} // namespace

void keepAbove(QWidget* popup, QWidget* window)
{
    QWindow* popupWindow = handleOf(popup);
    auto* previous = popup->property(keptAboveProperty).value<QObject*>();
    if (previous)
        QObject::disconnect(previous, &QObject::destroyed, popup, nullptr);
    popup->setProperty(keptAboveProperty, QVariant::fromValue<QObject*>(window));
    if (!window) {
        popupWindow->setTransientParent(ownParentWindow(popup));
        return;
    }
    popupWindow->setTransientParent(handleOf(window->window()));
    // The window may go first (a secondary window is deleted when it closes): the popup must not point at it.
    QObject::connect(window, &QObject::destroyed, popup, [popup] {
        popup->setProperty(keptAboveProperty, QVariant());
        handleOf(popup)->setTransientParent(ownParentWindow(popup));
    });
}
