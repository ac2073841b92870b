#pragma once
// Mouse events with explicit buttons and modifiers, sent to a graphics view's viewport as a user's would arrive.

#include "mouse.h"

#include <QGraphicsView>

namespace viewmouse {

inline void send(QGraphicsView* view, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
                 Qt::KeyboardModifiers modifiers)
{
    QWidget* viewport = view->viewport();
    sendMouse(viewport, type, pos, viewport->mapToGlobal(pos), button, buttons, modifiers);
}

inline void press(QGraphicsView* view, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send(view, QEvent::MouseButtonPress, pos, button, button, modifiers);
}

inline void move(QGraphicsView* view, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send(view, QEvent::MouseMove, pos, Qt::NoButton, buttons, modifiers);
}

inline void release(QGraphicsView* view, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    send(view, QEvent::MouseButtonRelease, pos, button, Qt::NoButton, modifiers);
}

inline void click(QGraphicsView* view, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    press(view, pos, button);
    release(view, pos, button);
}

// A rubber-band drag from one point to another, with the modifiers held throughout.
inline void drag(QGraphicsView* view, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    press(view, from, Qt::LeftButton, modifiers);
    move(view, from + QPoint(0, 12), Qt::LeftButton, modifiers);
    move(view, to, Qt::LeftButton, modifiers);
    release(view, to, Qt::LeftButton, modifiers);
}

} // namespace viewmouse
