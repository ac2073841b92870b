/*
 * Works out window positions and a level as plain arithmetic, touching no window.
 * placeSecondaryWindows() sorts indexes and, for each window it keeps, asks the cursor to
 * advance(), records the spot and reports the size through placed(). That order matters, because
 * advance() steps by the size of the window before.
 */
#include "secondaryarrangement.h"

#include <QtGlobal>

#include <algorithm>
#include <numeric>

namespace {

constexpr int stackStep = 40;

// The cursor of one arrangement run: rows from the top-left corner, then stacking in 40 px steps.
struct Cursor {
    QPoint at;
    QSize previous{0, 0};
    int rowHeight = 0;
    bool stacking = false;

    void advance(const QSize& next, const QSize& screen)
    {
        // True for the first window, which therefore stays at the top-left corner.
        if (previous.width() * previous.height() == 0)
            return;
        if (!stacking) {
            // With 500x900 windows on 1920x1080, x goes 0, 500, 1000. A fourth would end at 2000,
            // and a second row at 1800, so stacking begins at (1040, 0).
            if (at.x() + previous.width() + next.width() <= screen.width()) {
                at.rx() += previous.width();
                return;
            }
            if (at.y() + rowHeight + next.height() <= screen.height()) {
                at = QPoint(0, at.y() + rowHeight);
                rowHeight = 0;
                return;
            }
            // Stacking stays on for the rest of the run, and this window already takes the first
            // step below.
            stacking = true;
            rowHeight = 0;
        }
        at.rx() += stackStep;
        if (at.x() + next.width() > screen.width()) {
            // Once the right edge is reached x stays there for windows of equal width, and each
            // further one only moves down by 40.
            at.setX(screen.width() - next.width());
            at.ry() += stackStep;
        }
    }

    void placed(const QSize& size)
    {
        previous = size;
        rowHeight = qMax(rowHeight, size.height());
    }
};

} // namespace

QVector<SecondaryPlacement> placeSecondaryWindows(const QVector<SecondaryWindowState>& windows, int mode,
                                                  const QSize& screen)
{
    if (mode != TileSecondaries && mode != StackSecondaries && mode != JoinSecondaries)
        return {};
    // Indexes are sorted instead of the windows, since a placement must name its place in the
    // caller's list.
    QVector<int> order(windows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&windows](int a, int b) { return windows[a].order < windows[b].order; });
    Cursor cursor;
    cursor.stacking = mode != TileSecondaries;
    QVector<SecondaryPlacement> placements;
    for (int index : qAsConst(order)) {
        const SecondaryWindowState& window = windows[index];
        // Skipped before the cursor moves, so it leaves no gap.
        if (mode == JoinSecondaries && window.arranged && window.top != 0)
            continue;
        cursor.advance(window.size, screen);
        placements.append({index, cursor.at});
        cursor.placed(window.size);
    }
    return placements;
}

int secondaryLevel(int openWindows)
{
    if (openWindows < 2)
        return 0;
    // The division drops the remainder: 5 windows give 2 and 7 give 3.
    if (openWindows < 8)
        return openWindows / 2;
    return 4;
}
