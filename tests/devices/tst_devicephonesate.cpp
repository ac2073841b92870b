/*
 * Drives the start/stop machine of a device by hand, with a clock the test moves and counters in
 * place of the shell, stream and stop work. A tick sends a request and the machine then waits; an
 * answer takes effect at the next tick, so the tests alternate the two. They cover the normal
 * start and stop, switching over in the middle of a step, steps without an answer, the back-off
 * after repeated failures, and expiry.
 */
#include "devicephonesate.h"

#include <QtTest>

using Device::DevicePhoneSate;

namespace {

// A machine on a clock the test moves, with the requests it sent.
struct Harness {
    // Declared before the machine, whose clock reads it, since members are initialised in this
    // order.
    qint64 nowMs = 1'000'000;
    DevicePhoneSate machine{[this] { return nowMs; }};
    int shell = 0;
    int stream = 0;
    int stop = 0;

    Harness()
    {
        QObject::connect(&machine, &DevicePhoneSate::startShellSig, [this] { ++shell; });
        QObject::connect(&machine, &DevicePhoneSate::startScrcpySig, [this] { ++stream; });
        QObject::connect(&machine, &DevicePhoneSate::stopShellSig, [this] { ++stop; });
        machine.setOnline(true);
    }

    // One tick of the registry for this machine: true when it was visited.
    bool tick()
    {
        if (machine.shouldSkipTick())
            return false;
        machine.DealEvent();
        return true;
    }

    void answer(pSateChrid result) { machine.setStateChrid(result); }

    // Three ticks with two answers between them: the first tick asks for the shell, the second for
    // the stream, and the third finds the stream step done and enters Running.
    void startToRunning()
    {
        machine.setOnoff(true);
        tick();
        answer(StepDone);
        tick();
        answer(StepDone);
        tick();
    }

    // Expects a machine that is switched on and about to start. It ends in the state it began in
    // with one failure more, so it can be called repeatedly.
    void failStreamOnce()
    {
        tick();          // 0 -> 1, shell request
        answer(StepDone);
        tick();          // 1 -> 2, stream request
        answer(StepFailed);
        tick();          // 2 -> 0, failure counted
    }
};

} // namespace

class TestDevicePhoneSate : public QObject {
    Q_OBJECT
private slots:
    // At exactly StreamUpGraceMs the machine is still left alone; the next test steps one
    // millisecond further.
    void startRunsShellThenStream()
    {
        Harness h;
        h.startToRunning();
        QCOMPARE(h.shell, 1);
        QCOMPARE(h.stream, 1);
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::Running));
        // Held for the stream to come up, then left alone once it did.
        h.nowMs += DevicePhoneSate::StreamUpGraceMs;
        QVERIFY(!h.tick());
        h.machine.setStreamUp();
        h.nowMs += 60'000;
        QVERIFY(!h.tick());
    }

    // A restart stops first and waits for the answer: the tick without one changes nothing. After
    // StepDone the machine goes straight to a second shell request without passing through
    // Stopped.
    void streamNotUpRestartsThroughAStop()
    {
        Harness h;
        h.startToRunning();
        h.nowMs += DevicePhoneSate::StreamUpGraceMs + 1;
        QVERIFY(h.tick());
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::Restart));
        QCOMPARE(h.stop, 1);
        h.tick();
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::Restart));
        h.answer(StepDone);
        h.tick();
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::StartingShell));
        QCOMPARE(h.shell, 2);
    }

    // The stream was never reported up here, yet being offline keeps the machine from being
    // visited and so from restarting.
    void offlineRunningDeviceIsNotVisited()
    {
        Harness h;
        h.startToRunning();
        h.machine.setOnline(false);
        h.nowMs += 60'000;
        QVERIFY(!h.tick());
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::Running));
    }

    // An ordinary stop takes one tick more after StoppingShell, through StopDone, before it rests
    // in Stopped and is skipped.
    void stopFromRunning()
    {
        Harness h;
        h.startToRunning();
        h.machine.setOnoff(false);
        h.tick();
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::StoppingShell));
        QCOMPARE(h.stop, 1);
        h.answer(StepDone);
        h.tick();
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::StopDone));
        h.tick();
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::Stopped));
        QVERIFY(!h.tick());
    }

    void switchedOffDuringAStartStopsWhatItStarted_data()
    {
        QTest::addColumn<int>("answersBeforeOff");
        QTest::newRow("during shell step") << 0;
        QTest::newRow("during stream step") << 1;
    }

    // Switching off does not cut a step short. Its answer is awaited first, and then a stop is
    // sent even if only the shell had been started, so that nothing is left running.
    void switchedOffDuringAStartStopsWhatItStarted()
    {
        QFETCH(int, answersBeforeOff);
        Harness h;
        h.machine.setOnoff(true);
        h.tick();
        for (int i = 0; i < answersBeforeOff; ++i) {
            h.answer(StepDone);
            h.tick();
        }
        h.machine.setOnoff(false);
        h.tick();
        QCOMPARE(h.stop, 0); // the step in flight is awaited
        h.answer(StepDone);
        h.tick();
        QCOMPARE(h.stop, 1);
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::StoppingShell));
        h.answer(StepDone);
        h.tick();
        h.tick();
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::Stopped));
    }

    // The stop is finished before the new start. This time its answer leads directly to Stopped,
    // without StopDone, and the following tick sends the second shell request.
    void switchedOnDuringAStopStartsAfresh()
    {
        Harness h;
        h.startToRunning();
        h.machine.setOnoff(false);
        h.tick();
        h.machine.setOnoff(true);
        h.tick();
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::StoppingShell));
        h.answer(StepDone);
        h.tick();
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::Stopped));
        h.tick();
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::StartingShell));
        QCOMPARE(h.shell, 2);
    }

    // The number of answers picks the step left waiting: none for the shell, one for the stream.
    // Two bring the machine to Running, where switching off leads to the stop step.
    void unansweredStepTimesOut_data()
    {
        QTest::addColumn<int>("answersBefore");
        QTest::addColumn<bool>("switchOff");
        QTest::addColumn<qint64>("limitSecs");
        QTest::newRow("shell") << 0 << false << DevicePhoneSate::StartLimitSecs;
        QTest::newRow("stream") << 1 << false << DevicePhoneSate::StartLimitSecs;
        QTest::newRow("stop") << 2 << true << DevicePhoneSate::StopLimitSecs;
    }

    void unansweredStepTimesOut()
    {
        QFETCH(int, answersBefore);
        QFETCH(bool, switchOff);
        QFETCH(qint64, limitSecs);
        Harness h;
        h.machine.setOnoff(true);
        h.tick();
        for (int i = 0; i < answersBefore; ++i) {
            h.answer(StepDone);
            h.tick();
        }
        if (switchOff) {
            h.machine.setOnoff(false);
            h.tick();
        }
        const int requests = h.shell + h.stream + h.stop;
        // The limit is not yet passed 999 ms beyond it: for a limit of 10 seconds, 10999 ms would
        // still be waited out and 11999 ms would not.
        h.nowMs += limitSecs * 1000 + 999;
        h.tick();
        QCOMPARE(h.machine.failures(), 0);
        h.nowMs += 1000;
        h.tick(); // times out
        h.tick(); // counts the failure
        QCOMPARE(h.machine.failures(), 1);
        h.tick(); // asks again
        // The three ticks each do one thing, so exactly one new request has gone out by now.
        QCOMPARE(h.shell + h.stream + h.stop, requests + 1);
    }

    // The loop runs once more than BackOffFailures, which starts the pause. The hundred skipped
    // ticks take 500 ms and do not prolong it, so moving the clock by BackOffMs is enough to end
    // it.
    void backOffEnds()
    {
        Harness h;
        h.machine.setOnoff(true);
        for (int i = 0; i <= DevicePhoneSate::BackOffFailures; ++i)
            h.failStreamOnce();
        QCOMPARE(h.machine.failures(), DevicePhoneSate::BackOffFailures + 1);
        for (int i = 0; i < 100; ++i) {
            h.nowMs += 5;
            QVERIFY(!h.tick());
        }
        h.nowMs += DevicePhoneSate::BackOffMs;
        QVERIFY(h.tick());
    }

    // The machine already has enough failures for a back-off, so a missing token treated like a
    // failed step would make the next tick be skipped. Instead the tick is visited, the machine
    // stays in the stream step, and the request is repeated after 1000 ms.
    void missingServerTokenAsksAgainWithoutBackOff()
    {
        Harness h;
        h.machine.setOnoff(true);
        for (int i = 0; i <= DevicePhoneSate::BackOffFailures; ++i)
            h.failStreamOnce();
        h.nowMs += DevicePhoneSate::BackOffMs;
        h.tick();
        h.answer(StepDone);
        h.tick();
        const int streams = h.stream;
        h.answer(StepNoServerToken);
        QVERIFY(h.tick()); // no back-off for a missing token...
        QCOMPARE(h.stream, streams); // ...but a pause before asking again
        h.nowMs += 1000;
        QVERIFY(h.tick());
        QCOMPARE(h.stream, streams + 1);
        QCOMPARE(h.machine.state(), int(DevicePhoneSate::StartingStream));
    }

    // Expiry is given in seconds and the clock in milliseconds: 1,000,000 ms is second 1000. The
    // device is still valid in that second and expired in second 1001.
    void expiry()
    {
        Harness h;
        h.machine.setExpiration(h.nowMs / 1000);
        QVERIFY(!h.machine.isExpired());
        h.nowMs += 1000;
        QVERIFY(h.machine.isExpired());
    }
};

// No window is needed, and as the clock is moved by hand the long waits cost no real time.
QTEST_GUILESS_MAIN(TestDevicePhoneSate)
#include "tst_devicephonesate.moc"
