#pragma once
// Anti-aliasing, scaling and colour conversion shift channels a little, so pixels are compared loosely.

#include <QColor>
#include <QtGlobal>

// True when no channel of a differs from b's by more than tolerance.
inline bool nearColour(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}
