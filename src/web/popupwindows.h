#pragma once
// When a popup that must not depend on the lifetime of another window shows.

class QWidget;

// Shows `widget` after `ms` on the GUI thread, in its turn among the boxes of the window it belongs to
// (BoxQueue), unless it is deleted first (a dialog that closes itself early).
void showAfter(QWidget* widget, int ms);
