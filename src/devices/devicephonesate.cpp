#include "devicephonesate.h"

#include <QDateTime>
#include <QDebug>

namespace Device {

DevicePhoneSate::DevicePhoneSate(Clock clock, QObject* parent)
    : QObject(parent)
    , now(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
}

bool DevicePhoneSate::shouldSkipTick()
{
    if (resting)
        return true;
    QMutexLocker lock(&mutex);
    if (onoff && state_ == Running) {
        // Offline at the service: nothing to do until it comes back, and a visit would only use up the tick.
        if (!online)
            return true;
        if (offline)
            return now() - runningSince <= StreamUpGraceMs;
        return true;
    }
    if (!onoff && state_ == Stopped)
        return true;
    // The back-off is not renewed by skipping, so a device that failed often gets another try after it.
    return result_ != StepNoServerToken && failures_ > BackOffFailures && now() - lastFailure < BackOffMs;
}

void DevicePhoneSate::DealEvent()
{
    QMutexLocker lock(&mutex);
    if (onoff)
        dealSwitchedOn();
    else
        dealSwitchedOff();
    updateResting();
}

void DevicePhoneSate::updateResting()
{
    const bool rest = (!onoff && state_ == Stopped) || (onoff && state_ == Running && (!online || !offline));
    if (resting.exchange(rest) && !rest && wakeWatcher)
        wakeWatcher(this);
}

void DevicePhoneSate::setWakeWatcher(WakeWatcher watcher)
{
    QMutexLocker lock(&mutex);
    wakeWatcher = std::move(watcher);
}

void DevicePhoneSate::dealSwitchedOn()
{
    switch (state_) {
    case Stopped:
        restartStep(Step::Shell);
        return;
    case StartingShell:
        if (result_ == StepDone)
            restartStep(Step::Stream);
        else
            toSartShell();
        return;
    case StartingStream:
        if (result_ == StepDone) {
            state_ = Running;
            runningSince = now();
            result_ = StepNone;
        } else if (result_ == StepFailed) {
            state_ = Stopped;
            countFailure();
        } else {
            toSartScrcpy();
        }
        return;
    case Running:
        // Online but the stream did not come up: stop it first, so the device forgets it was started and
        // answers the next stream step.
        if (online) {
            state_ = Restart;
            result_ = StepNone;
            countFailure(); // a stream that never comes up backs off like any other failure
            toStopShell();
        }
        return;
    case Restart:
        if (result_ == StepDone)
            restartStep(Step::Shell);
        else
            toStopShell();
        return;
    case StoppingShell:
        // Checked again while stopping: let the stop finish, then start over.
        awaitStop(Stopped);
        return;
    default:
        state_ = Stopped;
        result_ = StepNone;
        return;
    }
}

void DevicePhoneSate::dealSwitchedOff()
{
    switch (state_) {
    case Stopped:
        return;
    case StartingShell:
    case StartingStream:
    case Restart:
        // Switched off during a start: wait for the step in flight, then stop whatever it may have started.
        if (result_ == StepInProgress) {
            const Step pending = state_ == StartingShell ? Step::Shell : state_ == StartingStream ? Step::Stream : Step::Stop;
            step(pending);
            if (result_ == StepInProgress)
                return;
        }
        beginStop();
        return;
    case Running:
        beginStop();
        return;
    case StoppingShell:
        awaitStop(StopDone);
        return;
    default:
        state_ = Stopped;
        result_ = StepNone;
        return;
    }
}

void DevicePhoneSate::beginStop()
{
    state_ = StoppingShell;
    result_ = StepNone;
    toStopShell();
}

void DevicePhoneSate::awaitStop(State next)
{
    if (result_ == StepDone) {
        state_ = next;
        result_ = StepNone;
    } else {
        toStopShell();
    }
}

void DevicePhoneSate::restartStep(Step which)
{
    state_ = which == Step::Shell ? StartingShell : StartingStream;
    result_ = StepNone;
    step(which);
}

void DevicePhoneSate::step(Step which)
{
    // Without a server token (or account data) yet, ask again after a pause instead of on every tick.
    const bool waitedForToken = which == Step::Stream && result_ == StepNoServerToken && now() - stepStart >= 1000;
    const bool resend = result_ == StepNone || waitedForToken;
    if (resend) {
        result_ = StepInProgress;
        stepStart = now();
        if (which == Step::Shell)
            emit startShellSig();
        else if (which == Step::Stream)
            emit startScrcpySig();
        else
            emit stopShellSig();
        return;
    }
    if (result_ == StepInProgress) {
        if (stepTimedOut(which)) {
            static const char* const names[] = {"toSartShell fail timeout", "toSartScrcpy fail timeout",
                                                "toStopShell fail timeout"};
            qDebug() << names[int(which)];
            result_ = StepFailed;
        }
        return;
    }
    if (result_ == StepFailed) {
        countFailure();
        result_ = StepNone;
    }
}

bool DevicePhoneSate::stepTimedOut(Step which) const
{
    const qint64 limit = which == Step::Stop ? StopLimitSecs : StartLimitSecs;
    return (now() - stepStart) / 1000 > limit;
}

void DevicePhoneSate::countFailure()
{
    ++failures_;
    lastFailure = now();
}

void DevicePhoneSate::setStateChrid(pSateChrid stateChrid)
{
    QMutexLocker lock(&mutex);
    result_ = stateChrid;
}

void DevicePhoneSate::setOnline(bool value)
{
    QMutexLocker lock(&mutex);
    online = value;
    updateResting();
}

void DevicePhoneSate::setOnoff(bool value)
{
    QMutexLocker lock(&mutex);
    onoff = value;
    updateResting();
}

bool DevicePhoneSate::isOffline()
{
    QMutexLocker lock(&mutex);
    return offline;
}

void DevicePhoneSate::setStreamUp()
{
    QMutexLocker lock(&mutex);
    qDebug() << "DevicePhoneSate::setIsOffline" << 0;
    offline = false;
    updateResting();
}

void DevicePhoneSate::setExpiration(qint64 secs)
{
    QMutexLocker lock(&mutex);
    expiration = secs;
}

bool DevicePhoneSate::isExpired()
{
    QMutexLocker lock(&mutex);
    return expiration < now() / 1000;
}

int DevicePhoneSate::state()
{
    QMutexLocker lock(&mutex);
    return state_;
}

pSateChrid DevicePhoneSate::result()
{
    QMutexLocker lock(&mutex);
    return result_;
}

int DevicePhoneSate::failures()
{
    QMutexLocker lock(&mutex);
    return failures_;
}

} // namespace Device
