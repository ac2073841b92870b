/*
 * Runs one device's reconnect as a state machine stepped by process. A step notes the run and
 * state under the lock, looks at the tile without it, lets decide choose the transition under the
 * lock again, then passes the Outcome to carryOut, which logs, emits and starts the service check
 * with the lock released. The check's answer comes back on a pool thread through finishCheck and
 * settleCheck, and a later step reads it as `verdict`. The `run` counter ties these together: an
 * accepted start or a reset raises it, so a look or an answer from before then no longer counts.
 */
#include "devicereconnectstate.h"

#include "appoptions.h"
#include "deviceservicecalls.h"
#include "httpapiclient.h"
#include "monotonicclock.h"
#include "restartswratelimiter.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QThreadPool>

namespace Device {

namespace {

// Compared with the whole message in finishCheck; any other text, an empty one included, lets the
// run go on.
const QString castElsewhere = QStringLiteral("设备正在投屏");

DeviceReconnectState::World withDefaults(DeviceReconnectState::World world)
{
    if (!world.clock)
        world.clock = monotonicMs;
    // A machine given no tile source reads Gone, so its run ends in Failed at ServiceCheck.
    if (!world.tile)
        world.tile = [] { return DeviceReconnectState::Tile::Gone; };
    if (!world.check) {
        world.check = [](const QString& id, bool first) {
            QString message;
            requestDeviceScreenCast(HttpApiClient::instance(), id, message, first);
            return message;
        };
    }
    if (!world.limiter)
        world.limiter = RestartSwRateLimiter::instance();
    return world;
}

// One pool for the checks of every machine (a machine has one check out at a time; thousands of devices share
// these threads).
QThreadPool* checkPool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool; // lives until the process ends
        // At most 20 checks run at once; a further one queues, and its machine stays at verdict 1
        // until it is answered.
        made->setMaxThreadCount(20);
        return made;
    }();
    return pool;
}

// Relies on the numeric order of the enum, so a new state must be numbered at its place in the
// sequence. IntervalWait goes back to LoopDelay, past ServiceCheck: the service is asked once per
// run, not once per attempt.
ReconnectState nextState(ReconnectState state)
{
    switch (state) {
    case IntervalWait:
        return LoopDelay;
    case Succeeded:
    case Failed:
    case Idle:
        return state;
    default:
        return ReconnectState(state + 1);
    }
}

} // namespace

DeviceReconnectState::DeviceReconnectState(QObject* parent, World world)
    : QObject(parent)
    , world(withDefaults(std::move(world)))
    , maxAttempts(AppOptions::instance().recon_times.get())
    , intervalMs(AppOptions::instance().recon_delay.get())
{
    // The parameter of the same name has been moved from, so the clock must be read from the
    // member.
    stateStart = this->world.clock();
}

DeviceReconnectState::~DeviceReconnectState()
{
    QMutexLocker lock(&mutex);
    // The pool task holds a bare `this`, so the members must outlive it. The wait releases the
    // mutex, which the task needs to finish.
    while (checksRunning > 0)
        checksDone.wait(&mutex);
}

void DeviceReconnectState::setDeviceId(const QString& id)
{
    QMutexLocker lock(&mutex);
    deviceId = id;
}

void DeviceReconnectState::setRunWatcher(std::function<void()> watcher)
{
    QMutexLocker lock(&mutex);
    runWatcher = std::move(watcher);
}

ReconnectState DeviceReconnectState::state() const
{
    QMutexLocker lock(&mutex);
    return state_;
}

int DeviceReconnectState::attempts() const
{
    QMutexLocker lock(&mutex);
    return attempt;
}

// At rest, either type sets the fields afresh and raises `run` once. During a run, type 1 only
// leaves `immediate` for the next process call, without watcher or signal, and type 2 starts
// nothing.
void DeviceReconnectState::startReconnect(int type)
{
    QString id;
    std::function<void()> watcher;
    {
        QMutexLocker lock(&mutex);
        id = deviceId;
        this->type = type;
        const bool rest = atRest();
        if (type == 1) {
            immediate = true; // a running run starts over at the next step
            ++run;
        }
        if (!rest) {
            qInfo() << "设备重连状态不允许开始新的重连: " << id << state_ << type;
            return;
        }
        if (type != 1)
            ++run;
        restartLocked(InitialWait);
        // Copied so that it can be called after the lock is released: the mutex is not recursive,
        // and a watcher calling state() under it would deadlock.
        watcher = runWatcher;
    }
    qInfo() << "开始重连流程: " << id << 0 << type;
    if (watcher)
        watcher();
    emit stateChanged(InitialWait);
}

bool DeviceReconnectState::process()
{
    int seenRun = 0;
    ReconnectState seen = Idle;
    {
        QMutexLocker lock(&mutex);
        if (immediate) {
            immediate = false;
            // `verdict` is left alone: if it is 1, decide holds the new run in this state until
            // the old check has answered.
            state_ = InitialWait;
        } else if (atRest()) {
            return false;
        }
        seenRun = run;
        seen = state_;
    }
    const bool looksAtTile = seen == ServiceCheck || seen == VerifyReconnect || seen == IntervalWait;
    // Down is only a filler for the states whose step does not read the tile.
    const Tile tile = looksAtTile ? world.tile() : Tile::Down;
    // After a restart the state's own look comes first, the check at the end of its window second.
    const Tile recheck = seen == VerifyReconnect ? world.tile() : tile;
    Outcome outcome;
    {
        QMutexLocker lock(&mutex);
        if (run != seenRun || state_ != seen)
            return false; // a start, reset or connect came in between: the next step sees it
        outcome = decide(tile, recheck, world.clock() - stateStart);
    }
    carryOut(outcome);
    return outcome.changed;
}

DeviceReconnectState::Outcome DeviceReconnectState::decide(Tile tile, Tile recheck, qint64 elapsed)
{
    switch (state_) {
    case InitialWait:
        if (verdict == 1) { // the check of an earlier run still runs
            stateStart = world.clock();
            return {};
        }
        attempt = 0;
        connected = false;
        randomDelay = 0;
        delayDrawn = false;
        verdict = 0;
        return elapsed > InitialWaitMs || type == 1 ? advance() : Outcome{};
    case RandomDelay: {
        // The delay is drawn at the first step in this state, while `elapsed` counts from its
        // entry. With 1200 drawn, a step at 1200 ms stays and one at 1201 ms goes on; type 1 does
        // not wait.
        const QString drawn = delayDrawn ? QString() : delayLog(QString());
        Outcome outcome = elapsed > randomDelay || type == 1 ? advance() : Outcome{};
        outcome.log.prepend(drawn);
        return outcome;
    }
    case ServiceCheck:
        return stepServiceCheck(tile);
    case ResetDelay:
        // Makes LoopDelay draw a new delay on its first pass. The way back from IntervalWait does
        // not come through here, so later loops keep that value.
        randomDelay = 0;
        delayDrawn = false;
        return advance();
    case LoopDelay: {
        const QString drawn = delayDrawn ? QString() : delayLog(QStringLiteral("循环 %1 ").arg(attempt));
        Outcome outcome = elapsed > randomDelay ? advance() : Outcome{};
        outcome.log.prepend(drawn);
        return outcome;
    }
    case RestartRequest: {
        if (!world.limiter->tryAcquire())
            return {}; // asked again at the next step
        Outcome outcome = advance();
        outcome.restart = true;
        outcome.log.prepend(QStringLiteral("发送重启软件信号: ") + deviceId);
        return outcome;
    }
    case VerifyReconnect:
        return stepVerify(tile, recheck, elapsed);
    case IntervalWait:
        return stepInterval(tile, elapsed);
    default:
        return {};
    }
}

DeviceReconnectState::Outcome DeviceReconnectState::stepServiceCheck(Tile tile)
{
    if (tile == Tile::Gone)
        return enter(Failed, QStringLiteral("设备已不存在，终止重连: ") + deviceId);
    Outcome outcome;
    outcome.changed = true;
    switch (verdict) {
    case 0:
        if (tile == Tile::Connected) {
            // The stream is back already, so neither the question nor a restart is needed. This
            // jump emits no stateChanged; reporting the end is left to stepVerify at the next
            // step.
            state_ = VerifyReconnect;
            connected = true;
            verdict = 2;
            outcome.log << QStringLiteral("设备重连成功1: ") + deviceId;
            return outcome;
        }
        verdict = 1;
        checkingRun = run;
        outcome.startCheck = true;
        outcome.checkRun = run;
        outcome.checkFirst = type != 2;
        return outcome;
    case 2:
        return advance();
    case 3:
        return enter(Failed);
    default:
        return outcome; // the check still runs
    }
}

DeviceReconnectState::Outcome DeviceReconnectState::stepVerify(Tile tile, Tile recheck, qint64 elapsed)
{
    const QString gone = QStringLiteral("设备已不存在，终止重连: ") + deviceId;
    if (tile == Tile::Gone)
        return enter(Failed, gone);
    if (tile == Tile::Connected) {
        connected = true;
        Outcome outcome = enter(Succeeded);
        outcome.log.prepend(QStringLiteral("设备重连成功: ") + deviceId);
        return outcome;
    }
    if (connected) // reported by the device meanwhile
        return enter(Succeeded);
    // Up to and including 1000 ms a tile that is down only means waiting; after that the second
    // look can still turn the attempt into a success.
    if (elapsed <= VerifyMs)
        return {};
    if (recheck == Tile::Gone)
        return enter(Failed, gone);
    if (recheck == Tile::Connected) {
        connected = true;
        return enter(Succeeded, QStringLiteral("重连检查成功: ") + deviceId);
    }
    return advance();
}

DeviceReconnectState::Outcome DeviceReconnectState::stepInterval(Tile tile, qint64 elapsed)
{
    if (tile == Tile::Gone)
        return enter(Failed, QStringLiteral("设备已不存在，终止重连: ") + deviceId);
    // `attempt` counts from 0: with maxAttempts 3, requests go out at 0, 1 and 2, and the run
    // fails here after the last one without waiting the interval. With 0 or 1 a single request is
    // still sent, because this test comes after it.
    if (attempt >= maxAttempts - 1)
        return enter(Failed, QStringLiteral("重连失败，达到最大尝试次数: ") + deviceId);
    if (elapsed <= intervalMs)
        return {};
    if (tile == Tile::Connected) {
        connected = true;
        return enter(Succeeded, QStringLiteral("延时等待期间发现重连成功: ") + deviceId);
    }
    return advance();
}

DeviceReconnectState::Outcome DeviceReconnectState::advance()
{
    const ReconnectState next = nextState(state_);
    // Only the loop back raises the count; entering LoopDelay from ResetDelay starts it at 0.
    if (state_ == IntervalWait)
        ++attempt;
    else if (next == LoopDelay)
        attempt = 0;
    if (next == ServiceCheck)
        verdict = 0;
    return enter(next, QStringLiteral("重连状态变更: %1 状态: %2").arg(deviceId).arg(int(next)));
}

DeviceReconnectState::Outcome DeviceReconnectState::enter(ReconnectState next, const QString& log)
{
    state_ = next;
    stateStart = world.clock();
    Outcome outcome;
    outcome.changed = true;
    outcome.emitState = true;
    outcome.state = next;
    outcome.log << log;
    return outcome;
}

QString DeviceReconnectState::delayLog(const QString& loop)
{
    randomDelay = int(QRandomGenerator::global()->bounded(RandomDelayMs));
    delayDrawn = true;
    return QStringLiteral("%1为设备生成随机延时: %2 延时: %3毫秒").arg(loop, deviceId).arg(randomDelay);
}

void DeviceReconnectState::carryOut(const Outcome& outcome)
{
    for (const QString& line : outcome.log) {
        if (!line.isEmpty())
            qInfo().noquote() << line;
    }
    if (outcome.restart)
        emit restartSwRequired();
    if (outcome.emitState)
        emit stateChanged(outcome.state);
    if (outcome.startCheck) {
        const int checkRun = outcome.checkRun;
        const bool first = outcome.checkFirst;
        {
            QMutexLocker lock(&mutex);
            // Counted before the task is queued, so the destructor also waits for a check that no
            // thread has picked up yet.
            ++checksRunning;
        }
        checkPool()->start([this, checkRun, first] {
            finishCheck(checkRun, world.check(idOf(), first));
            QMutexLocker lock(&mutex);
            --checksRunning;
            checksDone.wakeAll(); // the machine may go once this lock is released
        });
    }
}

QString DeviceReconnectState::idOf() const
{
    QMutexLocker lock(&mutex);
    return deviceId;
}

// Only the answer to the current run decides; an answer to an earlier run only ends the hold of state 1. A
// refusal is announced before the run may see it, so the tile is told before the run ends.
void DeviceReconnectState::finishCheck(int answerRun, const QString& message)
{
    const bool refused = message == castElsewhere;
    QString id;
    {
        QMutexLocker lock(&mutex);
        if (checkingRun != answerRun)
            return;
        if (answerRun != run || !refused) {
            settleCheck(answerRun, 2);
            return;
        }
        id = deviceId;
    }
    emit closeControlRequired();
    emit manualDisconnect();
    qInfo() << "API返回不允许重连，终止重连流程: " << id;
    QMutexLocker lock(&mutex);
    // The lock was open during the signals; if a newer check has taken over `checkingRun`
    // meanwhile, this answer is dropped.
    if (checkingRun == answerRun)
        settleCheck(answerRun, 3);
}

void DeviceReconnectState::settleCheck(int answerRun, int answer)
{
    checkingRun = -1;
    if (answerRun == run)
        verdict = answer;
    else if (verdict == 1)
        verdict = 0;
}

// True ends the run at once only in the two states that follow a restart request. Elsewhere it is
// just remembered for stepVerify, unless InitialWait clears it first. `run` stays the same, since
// process notices the changed state_ by itself.
void DeviceReconnectState::setConnected(bool flag)
{
    {
        QMutexLocker lock(&mutex);
        connected = flag;
        if (!flag || (state_ != VerifyReconnect && state_ != IntervalWait))
            return;
        state_ = Succeeded;
        stateStart = world.clock();
    }
    emit stateChanged(Succeeded);
}

void DeviceReconnectState::restartLocked(ReconnectState at)
{
    state_ = at;
    stateStart = world.clock();
    attempt = 0;
    randomDelay = 0;
    delayDrawn = false;
    verdict = 0;
    connected = false;
}

void DeviceReconnectState::reset()
{
    QString id;
    {
        QMutexLocker lock(&mutex);
        restartLocked(Idle);
        // process looks at `immediate` before it tests for rest, so a start left pending here
        // would revive the machine at its next step.
        immediate = false;
        ++run;
        id = deviceId;
    }
    qInfo() << "重置重连状态: " << id;
    emit stateChanged(Idle);
}

} // namespace Device
