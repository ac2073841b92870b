#pragma once
// Saves that failed, told to the user: a box naming the file and the cause. A file is told of at its first
// failure, and again only after a save of it succeeded, so a slider dragged over a read-only file, or texts
// copied one after another onto a full disk, are told of once. Without a teller (a program with no windows)
// failures are only logged, as every failed save is.

#include "wholefile.h"

#include <functional>

class QWidget;

namespace SaveNotices {

// Shows the text to the user over `window`; over the window the user is working in when it is null.
using Teller = std::function<void(QWidget* window, const QString& text)>;

// Once, on the GUI thread, before the first save is told of (again after stopTelling: telling starts anew).
void install(Teller teller);
// GUI thread: the outcome of a change the user made in `window`.
void tell(QWidget* window, const SaveResult& result);
// Any thread: the outcome of a save the client made by itself; told on the GUI thread.
void report(const SaveResult& result);
// From now on failures are only logged: the client ends, and tells what it could not save in one box
// (UnsavedChanges).
void stopTelling();

} // namespace SaveNotices
