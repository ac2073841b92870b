#pragma once
// What the control window's painted buttons share: their theme colour, the hover and press state they keep
// from mouse events, and the face they fill.

#include <QColor>

class QMouseEvent;
class QPainter;
class QRect;
class QWidget;

// The theme colour "colorMyButton", looked up once per process (black when the theme lacks it).
QColor controlButtonColor();

// Hovered and pressed as mouse events leave them; each handler says whether the widget needs a repaint.
struct HoverPress {
    bool hovered = false;
    bool pressed = false;

    bool move(const QWidget& widget, const QMouseEvent& event);
    bool leave();
    bool press();
    // True when a press preceded it: the release is a click, wherever the pointer now is.
    bool release();
};

// The face: `base`, lightened to 120 % when lit (hovered or checked), and again when pressed.
void fillButtonFace(QPainter& painter, const QRect& rect, const QColor& base, bool lit, bool pressed);
