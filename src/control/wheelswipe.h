#pragma once
// The control screen's emulated wheel: one turn of the wheel becomes a finger swipe on the phones, run as a
// pool task that holds only this shared state, never the screen, so a screen may go while a swipe runs.

#include <QList>
#include <QMutex>
#include <QPointF>
#include <QString>

#include <atomic>
#include <memory>

class Phone;

// The swipe's shape from "setting.ini" (working directory), read once per screen; values are clamped.
struct WheelSettings {
    int steps = 14;          // move steps per swipe, 1..100
    float stepSize = 0.023f; // of the picture height per step, 0.001..0.5
    int pauseMs = 120;       // after a swipe before the next may start, 0..5000

    // Reads the file and writes "testTimes" back with the steps read, creating the file when missing.
    static WheelSettings read(const QString& file = QStringLiteral("setting.ini"));
};

struct WheelState {
    explicit WheelState(const WheelSettings& s) : settings(s) {}
    const WheelSettings settings;
    // Set while a swipe runs; mouse moves read it on the GUI thread and are ignored meanwhile.
    std::atomic_bool busy{false};
    QMutex pointLock;
    QPointF point; // start of the running swipe, normalised
};

// +1 drags the finger downwards, -1 upwards, 0 (no turn) sends nothing.
inline int wheelDirection(int delta)
{
    return (delta > 0) - (delta < 0);
}

// Pool thread: swipes from `start` over `targets` (taken on the GUI thread), or ends at once when a swipe of
// the same state already runs. Blocks for 15 ms + steps x 10 ms + the pause.
void runWheelSwipe(const std::shared_ptr<WheelState>& state, const QList<std::shared_ptr<Phone>>& targets,
                   QPointF start, int delta);
