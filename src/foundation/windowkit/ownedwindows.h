#pragma once
// Windows the user must answer stand above the window they belong to and take the focus when they open, under
// any window manager that follows the freedesktop rules and without one. Such a window is a dialog to the
// window system, transient for its owner's window: window managers keep it above that window (also above one
// that stays on top, which they do for dialogs only) and leave it out of the task bar, as the owned windows of
// other systems are. Whenever it has been shown, it is raised and activated once it is on screen, unless it was
// shown without activation (Qt::WA_ShowWithoutActivating). While a window of the client kept on top is shown (a
// control window with 主控窗口置顶), such windows stand in its layer, above it, also when it comes on screen after
// them.

#include <functional>

class QWidget;

// From its next showing on, top-level `window` belongs to `owner`'s window, or, without one (null, or once
// `owner` is destroyed), to its parent's window. Its window type becomes Qt::Dialog; its other flags stay.
// Called again, it belongs to the new owner, at once when it is shown.
void belongTo(QWidget* window, QWidget* owner);

// From its next showing on, top-level `window`, a window of its own the user opens, is raised and activated
// whenever it has been shown.
void comeForwardWhenShown(QWidget* window);

// The top-level window that top-level `window` belongs to (see belongTo); null for a window of its own or one
// that belongs to none.
QWidget* ownerOf(const QWidget* window);
