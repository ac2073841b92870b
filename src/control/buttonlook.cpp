/*
 * Keeps the hover and press state of painted buttons and fills their background. The handlers
 * update the state and tell the widget whether to repaint; the widget then passes that state to
 * fillButtonFace.
 */
#include "buttonlook.h"

#include "theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

QColor controlButtonColor()
{
    static const QColor colour = themeColor(QStringLiteral("colorMyButton"));
    return colour;
}

bool HoverPress::move(const QWidget& widget, const QMouseEvent& event)
{
    const bool inside = widget.rect().contains(event.pos());
    // Moves that stay inside, or stay outside, give false and so cause no needless repaint.
    const bool changed = inside != hovered;
    hovered = inside;
    return changed;
}

bool HoverPress::leave()
{
    hovered = false;
    return true;
}

bool HoverPress::press()
{
    pressed = true;
    return true;
}

bool HoverPress::release()
{
    // A release without a recorded press is no click and changes nothing.
    if (!pressed)
        return false;
    pressed = false;
    return true;
}

void fillButtonFace(QPainter& painter, const QRect& rect, const QColor& base, bool lit, bool pressed)
{
    painter.fillRect(rect, base);
    if (lit)
        painter.fillRect(rect, base.lighter(120));
    if (pressed)
        painter.fillRect(rect, base.lighter(120));
}
