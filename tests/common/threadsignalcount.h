#pragma once
// Counts a signal that another thread emits, on the GUI thread. QSignalSpy records on the emitting thread,
// so a test that reads it while that thread runs races with it; this count changes only while the test
// thread runs its events (QTRY_* macros), in the order the signals were emitted.

#include <QObject>

class ThreadSignalCount : public QObject {
public:
    template <typename Sender, typename Signal>
    ThreadSignalCount(const Sender* sender, Signal signal)
    {
        connect(sender, signal, this, [this] { ++emitted; }, Qt::QueuedConnection);
    }

    int count() const { return emitted; }

private:
    int emitted = 0;
};
