/*
 * Works out window positions one axis at a time: rectangles are split into spans, and the same
 * arithmetic serves both directions. The functions that need a screen, the pointer or a window's
 * frame ask Qt for it and hand plain rectangles to that arithmetic. Placing beside an anchor ends
 * in the same clamp that moving a window uses.
 */
#include "screenplacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// One axis of a rectangle: [start, start + length).
struct Span {
    int start;
    int length;
    // One past the last pixel, unlike QRect::right(), so spans that merely touch do not overlap.
    int end() const { return start + length; }
};

Span horizontal(const QRect& r)
{
    return {r.x(), r.width()};
}

Span vertical(const QRect& r)
{
    return {r.y(), r.height()};
}

int clampOnAxis(int start, int length, Span available)
{
    // The start is bounded last, so it wins when the length does not fit: 1200 into 0 to 1000
    // gives min(50, -200), then max(0, -200) = 0.
    return qMax(available.start, qMin(start, available.end() - length));
}

int placeOnAxis(Span wanted, Span anchor, Span available)
{
    int start = wanted.start;
    // With an anchor from 900 to 950 and 1000 available, a span of 200 wanted at 950 would end at
    // 1150, so it goes to 900 - 200 = 700. A span overlapping the anchor on this axis is only
    // clamped.
    if (start >= anchor.end() && wanted.end() > available.end())
        start = anchor.start - wanted.length;
    else if (wanted.end() <= anchor.start && start < available.start)
        start = anchor.end();
    return clampOnAxis(start, wanted.length, available);
}

} // namespace

QPoint placeBeside(const QRect& wanted, const QRect& anchor, const QRect& available)
{
    return {placeOnAxis(horizontal(wanted), horizontal(anchor), horizontal(available)),
            placeOnAxis(vertical(wanted), vertical(anchor), vertical(available))};
}

QPoint clampInside(const QRect& wanted, const QRect& available)
{
    return {clampOnAxis(wanted.x(), wanted.width(), horizontal(available)),
            clampOnAxis(wanted.y(), wanted.height(), vertical(available))};
}

QRect availableGeometryAt(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the result is empty at (0, 0), and clamping into it yields (0, 0).
    return screen ? screen->availableGeometry() : QRect();
}

QPoint placeBesideOnScreen(const QRect& wanted, const QRect& anchor)
{
    // The centre of an empty rectangle falls one pixel short: at x = 1920 it is (1920 + 1919) / 2
    // = 1919, which may belong to the neighbouring screen.
    const QPoint centre = anchor.isEmpty() ? anchor.topLeft() : anchor.center();
    return placeBeside(wanted, anchor, availableGeometryAt(centre));
}

QPoint placeAtPointer(const QSize& size)
{
    const QPoint pointer = QCursor::pos();
    return placeBesideOnScreen(QRect(pointer, size), QRect(pointer, QSize(0, 0)));
}

void moveOnScreen(QWidget* window, const QPoint& wanted)
{
    // move() positions the frame, so the frame's size is what must fit.
    const QRect placed(wanted, window->frameGeometry().size());
    window->move(clampInside(placed, availableGeometryAt(placed.center())));
}

QSize fittedSize(const QSize& wanted, const QSize& frame, const QRect& available)
{
    return wanted.boundedTo(available.size() - frame);
}

QRect landingArea(const QWidget* window)
{
    const QWidget* opensOver = window->parentWidget();
    // Before it shows, a window's own position need not say where it will open.
    const QWidget* anchor = !window->isVisible() && opensOver ? opensOver->window() : window;
    return availableGeometryAt(anchor->frameGeometry().center());
}

void resizeOnScreen(QWidget* window, const QSize& wanted)
{
    // Just shown, a window may report a frame smaller than itself until the window manager has framed it.
    const QSize frame = (window->frameGeometry().size() - window->size()).expandedTo(QSize(0, 0));
    window->resize(fittedSize(wanted, frame, landingArea(window)));
}

QPoint centredOn(const QRect& area, const QSize& size)
{
    // Not clamped: 1200 centred on 1000 starts 100 ahead of the area.
    return {area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2};
}

QRect screenRect(const QWidget* widget)
{
    return widget->isWindow() ? widget->geometry() : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}
