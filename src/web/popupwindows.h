#pragma once
// When a popup that must not depend on the lifetime of another window shows.

class QWidget;

// Shows `widget` after `ms` on the GUI thread, once no other window is open over its parent's window, unless it
// is deleted first (a dialog that closes itself early).
void showAfter(QWidget* widget, int ms);
