#pragma once
// What the window system is told of a shown top-level window where Qt tells it only when it maps the window.

class QWindow;

// Names `owner` (null: none) as the window that shown `window` belongs to. Qt names a dialog's transient parent
// when it maps it; a change while it is shown reaches the window manager only through this. Does nothing where
// the window system is not X11.
void nameShownWindowOwner(QWindow* window, QWindow* owner);
