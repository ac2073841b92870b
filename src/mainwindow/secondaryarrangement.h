#pragma once
// Rules for the secondary control windows that need no widget: where the arrangement puts each window and
// the frame-rate level for the number of open windows.

#include <QPoint>
#include <QSize>
#include <QVector>

enum SecondaryArrangement : int {
    TileSecondaries = 1,
    StackSecondaries = 2,
    MinimiseSecondaries = 3,
    RestoreSecondaries = 4,
    CloseSecondaries = 5,
    JoinSecondaries = 6, // after one was opened: windows dragged off the top edge stay where they are
};

struct SecondaryWindowState {
    int order = 0;       // the device's order number
    QSize size;
    bool arranged = false;
    int top = 0;         // y of the window's position
};

struct SecondaryPlacement {
    int index = 0;       // into the list given to placeSecondaryWindows
    QPoint position;     // screen coordinates from (0, 0)
};

// The windows (in ascending device id) placed by TileSecondaries, StackSecondaries or JoinSecondaries on a
// screen of `screen`, in the order they are to be moved and raised (ascending order number, ties in the
// given order). Skipped windows are left out; any other mode places none.
QVector<SecondaryPlacement> placeSecondaryWindows(const QVector<SecondaryWindowState>& windows, int mode,
                                                  const QSize& screen);

// 0 for fewer than 2 open windows, 1 below 4, 2 below 6, 3 below 8, 4 from 8 on.
int secondaryLevel(int openWindows);
