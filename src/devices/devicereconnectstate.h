#pragma once
// A device's reconnect machine: after its tile lost the stream (or the user asked), it waits, asks the service
// whether the phone is being cast elsewhere, then asks the tile, within the shared restart limiter, to restart
// its stream, up to "recon_times" times, checking after each request whether the stream came back. It never
// touches the tile: its signals become queued calls on the tile through the device object.
//
// Threads: `process` runs on the registry's reconnect worker; starts, `setConnected` and `reset` come from
// other threads; the service check runs on a pool the machines share. One mutex guards every field and is never
// held while the tile is looked at, a signal is emitted or the check is started: a step reads the state, looks
// at the tile, then applies its transition only if no start or reset came in between.

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <functional>

namespace Device {

class RestartSwRateLimiter;

enum ReconnectState : qint32 {
    Idle = 0,
    InitialWait = 1,
    RandomDelay = 2,
    ServiceCheck = 3,
    ResetDelay = 4,
    LoopDelay = 5,
    RestartRequest = 6,
    VerifyReconnect = 7,
    IntervalWait = 8,
    Succeeded = 9,
    Failed = 10,
};

// States 1 to 8: the reconnect worker steps the machine.
inline bool isActive(ReconnectState state)
{
    return state != Idle && state != Succeeded && state != Failed;
}

enum class ReconnectTile { Gone, Down, Connected };

// What a reconnect machine uses of the world; tests give their own. Empty members take the defaults: a
// monotonic clock, no tile, the service's screen-cast report and the process-wide limiter.
struct ReconnectWorld {
    std::function<qint64()> clock;                                // milliseconds
    std::function<ReconnectTile()> tile;                          // the device's tile and its stream
    std::function<QString(const QString& id, bool first)> check; // the service's message; empty on failure
    RestartSwRateLimiter* limiter = nullptr;
};

class DeviceReconnectState : public QObject {
    Q_OBJECT
public:
    using Tile = ReconnectTile;
    using World = ReconnectWorld;

    static constexpr qint64 InitialWaitMs = 5000;
    static constexpr int RandomDelayMs = 2000; // drawn uniformly below this
    static constexpr qint64 VerifyMs = 1000;

    explicit DeviceReconnectState(QObject* parent = nullptr, World world = {});
    // Waits for a service check of its own still running.
    ~DeviceReconnectState() override;

    void setDeviceId(const QString& id);
    // Called, on the starter's thread and without the lock, as a run starts (before stateChanged tells of it).
    // The registry follows its machines this way: a connection for each of a large account's devices was a
    // good part of registering them.
    void setRunWatcher(std::function<void()> watcher);
    // type 1: asked by the user (no initial waits; restarts a running run), 2: stream lost.
    void startReconnect(int type);
    // One step; true when it changed state or reported an end.
    bool process();
    void setConnected(bool flag);
    void reset();

    ReconnectState state() const;
    // Restart requests of this run before the current one.
    int attempts() const;

signals:
    void stateChanged(Device::ReconnectState state);
    void restartSwRequired();
    void closeControlRequired();
    void manualDisconnect();

private:
    // What a step decided under the lock, carried out after it.
    struct Outcome {
        bool changed = false;
        bool emitState = false;
        ReconnectState state = Idle;
        bool restart = false;
        bool startCheck = false;
        int checkRun = 0;
        bool checkFirst = false;
        QStringList log;
    };

    // The caller holds the mutex (all but carryOut, idOf and finishCheck).
    bool atRest() const { return !isActive(state_); }
    // `recheck`: a second look at the tile, taken after `tile`; the check after a restart's window reads it.
    Outcome decide(Tile tile, Tile recheck, qint64 elapsed);
    Outcome stepServiceCheck(Tile tile);
    Outcome stepVerify(Tile tile, Tile recheck, qint64 elapsed);
    Outcome stepInterval(Tile tile, qint64 elapsed);
    Outcome advance();
    Outcome enter(ReconnectState next, const QString& log = QString());
    // Draws the delay (uniform, 0 to 1999 ms) and gives its log line.
    QString delayLog(const QString& loop);

    // A run's fields as at its start, in state `at`.
    void restartLocked(ReconnectState at);

    void carryOut(const Outcome& outcome);
    QString idOf() const;
    void finishCheck(int answerRun, const QString& message);
    // The caller holds the mutex.
    void settleCheck(int answerRun, int answer);

    World world;
    mutable QMutex mutex;
    int type = 2;
    ReconnectState state_ = Idle;
    qint64 stateStart = 0;
    int attempt = 0;
    int maxAttempts;
    int intervalMs;
    int randomDelay = 0;
    bool delayDrawn = false; // a run's delay is drawn once and reused by its later loops
    int verdict = 0; // 0 not asked, 1 asking, 2 may reconnect, 3 refused
    QString deviceId;
    std::function<void()> runWatcher;
    bool connected = false;
    bool immediate = false;
    int run = 0;         // every start and reset begins a new one
    int checkingRun = -1; // the run whose service check is in flight
    int checksRunning = 0; // checks started and not yet answered; the destructor waits for them
    QWaitCondition checksDone;
};

} // namespace Device

Q_DECLARE_METATYPE(Device::ReconnectState)
inline const int reconnectStateMetaTypeId = qRegisterMetaType<Device::ReconnectState>("ReconnectState");
