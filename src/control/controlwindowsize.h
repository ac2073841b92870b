#pragma once
// The control window's size rule: the picture keeps its aspect, grows with the size slider up to the room the
// screen leaves, and the window holds picture, title bar, button column and, when shown, the input strip. It is
// never taller than the height it is given: the picture shrinks to fit, and the buttons drop their icons where
// the column would not hold them otherwise. Pure functions; the window only applies their results.

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

struct ControlSizeInput {
    QSize picture;      // (-1, -1) before the first picture
    QSize screen;       // the primary screen
    int freeHeight = 0; // the most the window may take: its screen's available height, or its dock's height
    int titleHeight = 40;
    int columnWidth = 31;
    int stripHeight = 73;
    int slider = 50;    // "hs_main_cloud", 0..100
    bool landscape = false;
    bool stripShown = false;
    int baseSize = 600;
    int frameBorder = 2;
};

struct ControlSize {
    bool valid = false; // false: an empty picture, nothing changes
    QSize window;
    QMap<QString, bool> shownButtons; // object name -> shown; buttons not named keep their visibility
    bool compactButtons = false;      // portrait only: the buttons show their titles without icons
};

ControlSize controlWindowSize(const ControlSizeInput& in);

// Where a window of geometry `g` moves so that it stays on a screen of `screen` size; `g`'s own corner when
// it may stay.
QPoint keepOnScreen(const QRect& g, const QSize& screen);

// Turning with "btn_clockwise": the left button turns clockwise, the right one back.
int turnedRotation(int rotation, bool clockwise);

// Whether "btn_task", "btn_home" and "btn_return" keep their titles: in landscape after an orientation
// change (slider below 25 hides them), and after a size-popup change on the user's turn (at most 25 hides).
bool landscapeKeepsKeyTitles(int slider);
bool popupKeepsKeyTitles(int rotation, int slider);
