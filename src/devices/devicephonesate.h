#pragma once
// The start/stop machine of one device: brings the stream up while the device is switched on and down when
// it is switched off, one step per transition. The registry's 5 ms tick drives it (DealEvent); the device's
// slots answer the steps through setStateChrid.

#include "psatechrid.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>

namespace Device {

class DevicePhoneSate : public QObject {
    Q_OBJECT
public:
    enum State : int {
        Stopped = 0,
        StartingShell = 1,
        StartingStream = 2,
        Running = 3,
        Restart = 4,
        StoppingShell = 5,
        StopDone = 6,
    };

    // Milliseconds since the epoch; tests give their own.
    using Clock = std::function<qint64()>;

    static constexpr qint64 StreamUpGraceMs = 3000;
    static constexpr qint64 BackOffMs = 3000;
    static constexpr int BackOffFailures = 10;
    static constexpr qint64 StartLimitSecs = 300;
    static constexpr qint64 StopLimitSecs = 60;

    explicit DevicePhoneSate(Clock clock = {}, QObject* parent = nullptr);

    bool shouldSkipTick();
    // Stopped and off, or running with nothing to watch: no tick has anything to do for it.
    bool isResting() const { return resting; }
    // Called, on the thread that woke it and with the machine's mutex held, when the machine has something to
    // do again (it was resting). The registry follows its machines this way: a connection for each of a large
    // account's devices was a good part of registering them.
    using WakeWatcher = std::function<void(DevicePhoneSate*)>;
    void setWakeWatcher(WakeWatcher watcher);

    // Fields the device reads and writes; each takes the machine's mutex.
    void setOnline(bool online);
    void setOnoff(bool onoff);
    bool isOffline();
    void setStreamUp();
    void setExpiration(qint64 secs);
    bool isExpired();
    int state();
    pSateChrid result();
    int failures();

public slots:
    void DealEvent();
    void setStateChrid(pSateChrid stateChrid);

signals:
    void startShellSig();
    void startScrcpySig();
    void stopShellSig();

private:
    enum class Step { Shell, Stream, Stop };

    void dealSwitchedOn();
    void dealSwitchedOff();
    void toSartShell() { step(Step::Shell); }
    void toSartScrcpy() { step(Step::Stream); }
    void toStopShell() { step(Step::Stop); }
    void step(Step which);
    bool stepTimedOut(Step which) const;
    void countFailure();
    // The caller holds the mutex.
    void updateResting();
    void restartStep(Step which);
    // Sends the stop step.
    void beginStop();
    // Keeps the stop step going until it is answered, then rests in `next`.
    void awaitStop(State next);

    QMutex mutex;
    bool online = false;
    bool onoff = false;
    bool offline = true;
    int state_ = Stopped;
    pSateChrid result_ = StepNone;
    qint64 stepStart = 0;
    qint64 runningSince = 0;
    qint64 lastFailure = 0;
    int failures_ = 0;
    qint64 expiration = 0;
    Clock now;
    // Stopped and off, or running with nothing to watch: the tick passes such machines without the lock.
    std::atomic_bool resting{true};
    WakeWatcher wakeWatcher; // with the mutex
};

} // namespace Device
