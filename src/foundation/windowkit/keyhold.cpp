/*
 * Measures how long a window has been on screen and uses that to decide whether an answering key
 * counts. An event filter on the widget and on its native window records the time of the first
 * exposure, and a non-spontaneous hide clears it. The key checks only compare that time with the
 * clock, which can be replaced for all holds at once.
 */
#include "keyhold.h"

#include "monotonicclock.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>
#include <QWindow>

namespace {

KeyHold::Clock& currentClock()
{
    static KeyHold::Clock clock;
    return clock;
}

qint64 clockNow()
{
    const KeyHold::Clock& clock = currentClock();
    return clock ? clock() : monotonicMs();
}

bool answeringKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_Select:
        return true;
    default:
        return false;
    }
}

} // namespace

void KeyHold::setClock(Clock clock)
{
    currentClock() = std::move(clock);
}

KeyHold::KeyHold(QWidget* window) : QObject(window), window(window)
{
    window->installEventFilter(this);
}

bool KeyHold::answersKeys() const
{
    // Exposed at 1000, the window refuses keys at 1599 and answers from 1600 on.
    return onScreenSince >= 0 && clockNow() - onScreenSince >= holdMs;
}

bool KeyHold::answersKeys(const QWidget* window)
{
    // Direct children only, so the hold of a window nested under this one is not taken for its
    // own.
    const auto* hold = window->findChild<const KeyHold*>(QString(), Qt::FindDirectChildrenOnly);
    return !hold || hold->answersKeys();
}

bool KeyHold::holdsBack(const QKeyEvent* event) const
{
    // Auto-repeat is held back even after the delay has passed; keys outside answeringKey never
    // are.
    return answeringKey(event->key()) && (event->isAutoRepeat() || !answersKeys());
}

void KeyHold::refuse(int key)
{
    qDebug().noquote() << "Key refused:" << QKeySequence(key).toString();
    QApplication::beep();
}

bool KeyHold::eventFilter(QObject* watched, QEvent* event)
{
    // Null until the widget has a native window, so it is looked up at each event.
    QWindow* handle = window->windowHandle();
    if (watched == window && event->type() == QEvent::Show && handle) {
        handle->installEventFilter(this); // the native window about to be mapped
    } else if (watched == window && event->type() == QEvent::Hide && !event->spontaneous()) {
        // A spontaneous hide comes from the window system, as on a minimise, and keeps the
        // recorded time.
        onScreenSince = -1; // closed: shown again, it is new to the user
    } else if (watched == handle && event->type() == QEvent::Expose && handle->isExposed() && onScreenSince < 0) {
        // Once: back on screen after a minimise, it is the box the user read before.
        onScreenSince = clockNow();
    }
    // The filter only observes; each event goes on to its receiver.
    return false;
}
