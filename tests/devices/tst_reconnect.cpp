// The stream-restart limiter and the reconnect machine, driven by a clock the test moves, a tile it
// controls and a service check it answers; and the machine's real check against the local test service.

#include "appoptions.h"
#include "devicereconnectstate.h"
#include "globals.h"
#include "logcapture.h"
#include "restartswratelimiter.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using Device::DeviceReconnectState;
using Device::ReconnectState;
using Device::ReconnectTile;
using Device::RestartSwRateLimiter;

namespace {

const QString deviceId = QStringLiteral("VM000501");
const QString mayReconnect = QStringLiteral("可以重连");
const QString castElsewhere = QStringLiteral("设备正在投屏");


// One machine with everything it looks at under the test's hand. The limiter's first cool-down lies behind.
struct Harness {
    std::atomic<qint64> now{0};
    std::atomic<qint64> limiterShift{0};
    std::atomic<ReconnectTile> tile{ReconnectTile::Down};
    std::atomic<int> looks{0};          // the machine's looks at the tile so far
    std::atomic<int> connectAtLook{-1}; // the look at which the stream comes back
    QMutex checksMutex;
    QString answer = mayReconnect;
    QStringList checks; // "first" or "not first", one per answered service check
    std::atomic<QSemaphore*> holdCheck{nullptr}; // when set, a check waits for one release before it answers
    RestartSwRateLimiter limiter{[this] { return now + limiterShift; }};
    DeviceReconnectState machine{nullptr, world()};
    QSignalSpy states{&machine, &DeviceReconnectState::stateChanged};
    QSignalSpy restarts{&machine, &DeviceReconnectState::restartSwRequired};
    QSignalSpy closes{&machine, &DeviceReconnectState::closeControlRequired};

    Harness()
    {
        machine.setDeviceId(deviceId);
        limiter.tryAcquire(); // starts the first cool-down, which then lies behind
        limiterShift = 10 * RestartSwRateLimiter::CoolDownMs;
    }

    DeviceReconnectState::World world()
    {
        DeviceReconnectState::World w;
        w.clock = [this] { return now.load(); };
        w.tile = [this] {
            if (++looks == connectAtLook)
                tile = ReconnectTile::Connected;
            return tile.load();
        };
        w.check = [this](const QString&, bool first) {
            if (QSemaphore* hold = holdCheck)
                hold->acquire();
            QMutexLocker lock(&checksMutex);
            checks.append(first ? QStringLiteral("first") : QStringLiteral("not first"));
            return answer;
        };
        w.limiter = &limiter;
        return w;
    }

    void setAnswer(const QString& text)
    {
        QMutexLocker lock(&checksMutex);
        answer = text;
    }

    int checkCount()
    {
        QMutexLocker lock(&checksMutex);
        return checks.size();
    }

    QList<int> stateList() const
    {
        QList<int> list;
        for (const QList<QVariant>& signal : states)
            list.append(signal.at(0).value<ReconnectState>());
        return list;
    }

    // Steps as the worker does, 5 ms of clock a step, until `done` or `limitMs` of clock have passed. In the
    // service check the clock stands still until the answer (computed on another thread) has been taken.
    bool stepUntil(const std::function<bool()>& done, qint64 limitMs = 200000)
    {
        const qint64 end = now + limitMs;
        while (!done()) {
            if (now >= end)
                return false;
            if (machine.state() == Device::ServiceCheck) {
                if (!waitForCheck())
                    return false;
                continue;
            }
            machine.process();
            now += 5;
        }
        return true;
    }

    bool waitForCheck()
    {
        QElapsedTimer waited;
        waited.start();
        while (machine.state() == Device::ServiceCheck) {
            machine.process();
            if (machine.state() != Device::ServiceCheck)
                break;
            if (waited.hasExpired(5000))
                return false;
            QThread::msleep(1);
        }
        return true;
    }

    bool rests() const { return !Device::isActive(machine.state()); }
};

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(dir.path()));
        AppOptions::instance().recon_times.set(3);
        AppOptions::instance().recon_delay.set(60000);
        qInstallMessageHandler(logcapture::handler);
    }

    void init()
    {
        logcapture::clear();
    }

    void limiter_data()
    {
        // Times of requests, in ms after the limiter was made, and which are granted.
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<bool>>("granted");
        // The first request (refused) starts the first cool-down; the burst follows when it has passed.
        QList<qint64> burst{0};
        QList<bool> burstGranted{false};
        for (int i = 0; i < 25; ++i) {
            burst << 3000 + i * 10;
            burstGranted << true;
        }
        QTest::newRow("the first 3000 ms cool down") << QList<qint64>{0, 1500, 2999, 3000} << QList<bool>{false, false, false, true};
        QTest::newRow("the first cool-down runs from the first request, not from the making")
            << QList<qint64>{10000, 12999, 13000} << QList<bool>{false, false, true};
        QTest::newRow("25 in a second, the 26th starts a cool-down, which ends by time")
            << (QList<qint64>(burst) << 3300 << 3400 << 6299 << 6300)
            << (QList<bool>(burstGranted) << false << false << false << true);
        QList<qint64> edge = burst;
        edge << 4000 << 4001; // the first stamp (3000) is exactly 1000 ms old, then 1001
        QTest::newRow("a stamp 1000 ms old counts, 1001 ms old does not")
            << edge << (QList<bool>(burstGranted) << false << false);
        QTest::newRow("after 1001 ms the window has room again")
            << (QList<qint64>(burst) << 4001) << (QList<bool>(burstGranted) << true);
    }

    void limiter()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<bool>, granted);
        qint64 now = 0;
        RestartSwRateLimiter limiter([&now] { return now; });
        QList<bool> seen;
        for (qint64 at : times) {
            now = at;
            seen << limiter.tryAcquire();
        }
        QCOMPARE(seen, granted);
    }

    void coolDownIsLoggedOnce()
    {
        qint64 now = 0;
        RestartSwRateLimiter limiter([&now] { return now; });
        limiter.tryAcquire(); // the first cool-down
        now = RestartSwRateLimiter::CoolDownMs;
        for (int i = 0; i < 40; ++i)
            limiter.tryAcquire();
        QCOMPARE(logcapture::count(QStringLiteral("重启信号频率过高，进入冷却期")), 1);
    }

    void lostStreamTriesThreeTimesThenFails()
    {
        Harness h;
        h.machine.startReconnect(2);
        QVERIFY(h.stepUntil([&h] { return h.rests(); }));
        QCOMPARE(h.machine.state(), Device::Failed);
        QCOMPARE(h.restarts.size(), 3);
        QCOMPARE(h.stateList(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8, 10}));
        QCOMPARE(h.checks, QStringList{QStringLiteral("not first")});
        // 5000 ms first, two random delays, three checks of 1000 ms, two intervals of 60000 ms.
        // The first delay once, the loop delay before each of the three requests.
        QVERIFY2(h.now >= 5000 + 3 * 1000 + 2 * 60000 && h.now < 5000 + 3 * 1000 + 2 * 60000 + 4 * 2000 + 100,
                 qPrintable(QString::number(h.now)));
        // Each run draws two delays and logs each once: the loop delay is reused by the later loops.
        QCOMPARE(logcapture::count(QStringLiteral("为设备生成随机延时")), 2);
    }

    void userReconnectSkipsTheFirstWaits()
    {
        Harness h;
        h.machine.startReconnect(1);
        QVERIFY(h.stepUntil([&h] { return !h.restarts.isEmpty(); }));
        QVERIFY2(h.now <= 2000 + 50, qPrintable(QString::number(h.now))); // only the loop delay is waited
        QCOMPARE(h.checks, QStringList{QStringLiteral("first")});
    }

    void endsWhenTheTileIsBack_data()
    {
        QTest::addColumn<int>("backIn"); // the state in which the stream comes back
        QTest::addColumn<bool>("bySignal"); // reported through setConnected instead of seen on the tile
        QTest::addColumn<int>("restarts");
        QTest::newRow("during the service check") << int(Device::ServiceCheck) << false << 0;
        QTest::newRow("during the check after a restart") << int(Device::VerifyReconnect) << false << 1;
        QTest::newRow("reported during the check after a restart") << int(Device::VerifyReconnect) << true << 1;
        QTest::newRow("during the interval") << int(Device::IntervalWait) << false << 1;
    }

    void endsWhenTheTileIsBack()
    {
        QFETCH(int, backIn);
        QFETCH(bool, bySignal);
        QFETCH(int, restarts);
        Harness h;
        h.machine.startReconnect(2);
        QVERIFY(h.stepUntil([&h, backIn] { return h.machine.state() == backIn; }));
        const qint64 backAt = h.now;
        if (bySignal)
            h.machine.setConnected(true);
        else
            h.tile = ReconnectTile::Connected;
        QVERIFY(h.stepUntil([&h] { return h.rests(); }));
        QCOMPARE(h.machine.state(), Device::Succeeded);
        QCOMPARE(h.restarts.size(), restarts);
        if (bySignal)
            QCOMPARE(h.now, backAt); // at once, without a step
    }

    // The stream comes back between the step's own look and the check at the end of the restart's window: the
    // check ends the run and says so.
    void checkAtTheEndOfTheRestartWindowSeesTheStream()
    {
        Harness h;
        h.machine.startReconnect(2);
        QVERIFY(h.stepUntil([&h] { return h.machine.state() == Device::VerifyReconnect; }));
        h.now += DeviceReconnectState::VerifyMs + 1;
        h.connectAtLook = h.looks + 2;
        QVERIFY(h.machine.process());
        QCOMPARE(h.machine.state(), Device::Succeeded);
        QCOMPARE(logcapture::count(QStringLiteral("重连检查成功: ") + deviceId), 1);
        QCOMPARE(logcapture::count(QStringLiteral("设备重连成功: ")), 0);
        QCOMPARE(h.restarts.size(), 1);
    }

    void castElsewhereEndsTheRunAndDropsTheStream()
    {
        Harness h;
        h.setAnswer(castElsewhere);
        QStringList emitted;
        QObject::connect(&h.machine, &DeviceReconnectState::closeControlRequired, [&] { emitted << "close"; });
        QObject::connect(&h.machine, &DeviceReconnectState::manualDisconnect, [&] { emitted << "disconnect"; });
        h.machine.startReconnect(2);
        QVERIFY(h.stepUntil([&h] { return h.rests(); }));
        QCOMPARE(h.machine.state(), Device::Failed);
        QCOMPARE(emitted, (QStringList{"close", "disconnect"}));
        QCOMPARE(h.restarts.size(), 0);
    }

    void otherAnswersGoOn_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("may reconnect") << mayReconnect;
        QTest::newRow("failed call") << QString();
        QTest::newRow("any other text") << QStringLiteral("设备正在投屏中");
    }

    void otherAnswersGoOn()
    {
        QFETCH(QString, answer);
        Harness h;
        h.setAnswer(answer);
        h.machine.startReconnect(2);
        QVERIFY(h.stepUntil([&h] { return h.machine.state() == Device::ResetDelay || h.rests(); }));
        QCOMPARE(h.machine.state(), Device::ResetDelay);
        QVERIFY(h.closes.isEmpty());
    }

    void oneAttemptAtLeast()
    {
        AppOptions::instance().recon_times.set(1);
        Harness h;
        AppOptions::instance().recon_times.set(3);
        h.machine.startReconnect(2);
        QVERIFY(h.stepUntil([&h] { return h.rests(); }));
        QCOMPARE(h.restarts.size(), 1);
        QCOMPARE(h.stateList().mid(h.stateList().size() - 2), (QList<int>{8, 10}));
    }

    void tileGoneEndsTheRun_data()
    {
        QTest::addColumn<int>("goneIn");
        QTest::newRow("service check") << int(Device::ServiceCheck);
        QTest::newRow("check after a restart") << int(Device::VerifyReconnect);
        QTest::newRow("interval") << int(Device::IntervalWait);
    }

    void tileGoneEndsTheRun()
    {
        QFETCH(int, goneIn);
        Harness h;
        h.machine.startReconnect(2);
        QVERIFY(h.stepUntil([&h, goneIn] { return h.machine.state() == goneIn; }));
        h.tile = ReconnectTile::Gone;
        h.machine.process();
        QCOMPARE(h.machine.state(), Device::Failed);
        QCOMPARE(logcapture::count(QStringLiteral("设备已不存在，终止重连")), 1);
    }

    void startDuringARunIsRefusedButItsTypeKept()
    {
        Harness h;
        h.machine.startReconnect(2);
        h.machine.startReconnect(2);
        QCOMPARE(logcapture::count(QStringLiteral("设备重连状态不允许开始新的重连")), 1);
        QCOMPARE(h.states.size(), 1);
        // A user start meanwhile: the next step starts the run over, without the 5000 ms wait.
        h.machine.startReconnect(1);
        QVERIFY(h.stepUntil([&h] { return h.machine.state() == Device::ServiceCheck; }, 100));
    }

    // A type-1 start while the check of the earlier run is still out: the new run waits in state 1 for that
    // answer, which only ends the wait; a refusal in it drops nothing. The new run asks again.
    void staleAnswerOnlyEndsTheHold()
    {
        Harness h;
        QSemaphore hold;
        h.holdCheck = &hold;
        h.setAnswer(castElsewhere);
        h.machine.startReconnect(2);
        QVERIFY(h.stepUntil([&h] { return h.machine.state() == Device::ServiceCheck; }));
        h.machine.process(); // starts the check, which now waits
        h.machine.startReconnect(1);
        for (int i = 0; i < 50; ++i) {
            h.machine.process();
            h.now += 100;
        }
        QCOMPARE(h.machine.state(), Device::InitialWait); // held
        h.holdCheck = nullptr;
        hold.release(); // the earlier run's check answers with a refusal
        QTRY_COMPARE(h.checkCount(), 1);
        h.setAnswer(mayReconnect);
        QVERIFY(h.stepUntil([&h] { return h.machine.state() == Device::ResetDelay || h.rests(); }));
        QCOMPARE(h.machine.state(), Device::ResetDelay);
        QCOMPARE(h.checks, (QStringList{QStringLiteral("not first"), QStringLiteral("first")}));
        QVERIFY(h.closes.isEmpty());
    }

    void resetEndsTheRun()
    {
        Harness h;
        h.machine.startReconnect(2);
        h.machine.reset();
        QCOMPARE(h.machine.state(), Device::Idle);
        QCOMPARE(h.stateList(), (QList<int>{1, 0}));
        QVERIFY(!h.machine.process());
    }

    void serviceCheckReachesTheService_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<QString>("sentType");
        QTest::addColumn<int>("end");
        QTest::newRow("stream lost, may reconnect") << 2 << false << "2" << int(Device::ResetDelay);
        QTest::newRow("user, cast elsewhere") << 1 << true << "1" << int(Device::Failed);
    }

    void serviceCheckReachesTheService()
    {
        QFETCH(int, type);
        QFETCH(bool, elsewhere);
        QFETCH(QString, sentType);
        QFETCH(int, end);
        TestService service;
        QVERIFY(service.start());
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        service.devices().addPhoneDevice(deviceId, QStringLiteral("phone"), 1);
        service.devices().setCastElsewhere(deviceId, elsewhere);
        qint64 now = 0;
        RestartSwRateLimiter limiter([&now] { return now; });
        DeviceReconnectState::World world;
        world.clock = [&now] { return now; };
        world.tile = [] { return ReconnectTile::Down; };
        world.limiter = &limiter;
        DeviceReconnectState machine(nullptr, world);
        machine.setDeviceId(deviceId);
        machine.startReconnect(type);
        QElapsedTimer waited;
        waited.start();
        while (machine.state() != end && !waited.hasExpired(10000)) {
            machine.process();
            now += 50;
            if (machine.state() == Device::ServiceCheck)
                QThread::msleep(1); // the check runs on the machine's pool
        }
        QCOMPARE(int(machine.state()), end);
        const QList<ServiceRequest> casts = service.requests(QStringLiteral("/api/user/v2/DeviceScreenCast"));
        QCOMPARE(casts.size(), 1);
        QCOMPARE(casts.first().field(QStringLiteral("type")), sentType);
        QCOMPARE(casts.first().field(QStringLiteral("device_id")), deviceId);
    }

    // Starts, connects and resets from two threads while the worker's thread steps 200 machines.
    void manyMachinesUnderConcurrentStarts()
    {
        std::atomic<qint64> now{0};
        RestartSwRateLimiter limiter([&now] { return now.load(); });
        std::vector<std::unique_ptr<DeviceReconnectState>> machines;
        for (int i = 0; i < 200; ++i) {
            DeviceReconnectState::World world;
            world.clock = [&now] { return now.load(); };
            world.tile = [i] { return i % 3 ? ReconnectTile::Down : ReconnectTile::Connected; };
            world.check = [](const QString&, bool) { return QStringLiteral("可以重连"); };
            world.limiter = &limiter;
            machines.push_back(std::make_unique<DeviceReconnectState>(nullptr, world));
            machines.back()->setDeviceId(QStringLiteral("VM%1").arg(i));
        }
        std::atomic<bool> done{false};
        const auto poke = [&](unsigned seed) {
            while (!done) {
                seed = seed * 1103515245 + 12345;
                DeviceReconnectState& m = *machines[(seed >> 8) % machines.size()];
                switch ((seed >> 20) % 4) {
                case 0: m.startReconnect(1); break;
                case 1: m.startReconnect(2); break;
                case 2: m.setConnected(true); break;
                default: m.reset(); break;
                }
            }
        };
        std::thread first(poke, 1u);
        std::thread second(poke, 2u);
        std::thread worker([&] {
            for (int pass = 0; pass < 400; ++pass) {
                for (const auto& m : machines)
                    if (Device::isActive(m->state()))
                        m->process();
                now += 50;
            }
        });
        worker.join();
        done = true;
        first.join();
        second.join();
        // No machine is left wedged: each still rests after a reset and takes a new run.
        for (const auto& m : machines) {
            m->reset();
            QVERIFY(!Device::isActive(m->state()));
            m->startReconnect(2);
            QVERIFY(Device::isActive(m->state()));
        }
    }
};

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
