#pragma once
// Window relations of popups that must not depend on the lifetime of another window.

class QWidget;

// Shows `widget` after `ms` on the GUI thread, unless it is deleted first (a dialog that closes itself early).
void showAfter(QWidget* widget, int ms);

// Makes top-level `popup` a transient window of top-level `window` (it stays above it) without reparenting it.
// When `window` is destroyed, or `window` is null, the popup goes back to its own parent's window.
void keepAbove(QWidget* popup, QWidget* window);
