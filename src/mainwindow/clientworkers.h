#pragma once
// The process-wide workers the main window starts while it wires itself up (the device registry over its
// views, the device maker's thread, the scanner and the thumbnail cache) and their one orderly end.

class PListView;
class PhonePanel;

namespace ClientWorkers {

// Each wait of stop() is bounded by this.
constexpr int stopWaitMs = 5000;

void createRegistry(PListView* list, PhonePanel* wall);
// The device maker on a thread of its own.
void startMaker();
// The scanner (it scans at once) and the thumbnail cache.
void startScanning();
// The clipboard history's poll.
void startClipboardHistory();
// Ends the clipboard history's poll, a save it has under way or was handed made first, waiting at most `waitMs`;
// the poll saves nothing afterwards. False when it did not end in time.
bool stopClipboardHistory(int waitMs);

// Stops the clipboard history's poll, the scanner, the thumbnail cache, the registry's reconnect worker, the
// device pool, the maker's thread, the global pool and the tasks of upload dialogs (also of those already
// gone), each waited for at most `waitMs`, then deletes the registry so the views may go. Starting
// again afterwards is allowed. False when a worker did not stop in time: the process must then end without
// running the destructors of the workers still busy.
bool stop(int waitMs = stopWaitMs);
// What the last stop() returned; true before any.
bool stoppedCleanly();

} // namespace ClientWorkers
