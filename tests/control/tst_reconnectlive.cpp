// The reconnect machine end to end: real tiles streaming simulated phones, the registry's reconnect worker and
// the service's cast route. The machines wait by a clock the test moves on over the waits that do not depend
// on the tile, so a run takes seconds instead of minutes; the tile's own restarts run in real time.

#include "controlfixture.h"

#include "appoptions.h"
#include "monotonicclock.h"

#include "gltestmain.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>

namespace {

using Device::DeviceReconnectState;
using Device::ReconnectState;

std::atomic<qint64> skew{0};

qint64 movedClock()
{
    return monotonicMs() + skew.load();
}

const QString castPath = QStringLiteral("/api/user/v2/DeviceScreenCast");

// What a wait of the machine may be skipped by the test.
enum class Skip { TileFree, AlsoInterval };

// Moves the clock past the machine's current wait when it may be skipped, and says whether it is in `want`.
// A skipped wait is one the machine would have ended by itself later: nothing else changes.
bool reaches(DeviceReconnectState* machine, ReconnectState want, Skip skip)
{
    const ReconnectState state = machine->state();
    if (state == want)
        return true;
    const bool tileFree = state == Device::InitialWait || state == Device::RandomDelay || state == Device::LoopDelay;
    if (tileFree || (skip == Skip::AlsoInterval && state == Device::IntervalWait))
        skew += DeviceReconnectState::InitialWaitMs + AppOptions::instance().recon_delay.get();
    return false;
}

struct Run {
    ControlFixture& fx;
    QString id;
    QString phone;
    QPointer<DeviceReconnectState> machine;
    std::atomic<int> restarts{0};
    QList<int> states; // as announced, on this thread
    QObject receiver;  // its end takes the connections and any announcement still queued

    Run(ControlFixture& fx, int index)
        : fx(fx)
        , id(fx.deviceIds[index])
        , phone(fx.phoneIds[index])
        , machine(fx.f.views.device(id)->ReconnectState())
    {
        // Counted where it is emitted, on the worker's thread.
        QObject::connect(machine, &DeviceReconnectState::restartSwRequired, &receiver, [this] { ++restarts; },
                         Qt::DirectConnection);
        QObject::connect(machine, &DeviceReconnectState::stateChanged, &receiver,
                         [this](ReconnectState state) { states << int(state); }, Qt::QueuedConnection);
    }

    std::shared_ptr<Phone> tile() { return fx.f.views.registry->getPhone(id); }
    // The checks since `from` (starting the stream asks the same route).
    QList<ServiceRequest> casts(int from) { return fx.f.service.requests(castPath).mid(from); }
    int castCount() { return fx.f.service.requests(castPath).size(); }
};

} // namespace

class TestReconnectLive : public QObject {
    Q_OBJECT
    QTemporaryDir workDir;

private slots:
    void initTestCase()
    {
        QVERIFY(workDir.isValid());
        QVERIFY(QDir::setCurrent(workDir.path()));
        AppOptions::instance().recon_times.set(3);
        AppOptions::instance().recon_delay.set(60000);
        Device::DevicePhone::setReconnectClock(movedClock);
    }

    void cleanupTestCase() { Device::DevicePhone::setReconnectClock({}); }

    // Dropped with its key refused: the check asks the service, a restart is refused by the phone, then with
    // the fault cleared the next restart brings the stream back.
    void lostStreamComesBack()
    {
        ControlFixture fx(1, 10);
        CONTROL_FIXTURE_READY(fx);
        STREAM_DEVICE(fx, fx.deviceIds[0]);
        Run run(fx, 0);
        QVERIFY(run.machine);
        PhoneFarm& phones = fx.f.service.phones();
        const int castsBefore = run.castCount();
        // The player reconnects by itself after a drop; with its key refused it reports the stream lost. The drop is carried out on the phone's thread after the refusal is in force.
        phones.setFault(run.phone, PhoneFarm::Fault::DropNow);
        phones.setFault(run.phone, PhoneFarm::Fault::RefuseKey);

        // The first restart, refused by the phone, and its check ended: the machine waits out its interval.
        QTRY_VERIFY_WITH_TIMEOUT(reaches(run.machine, Device::IntervalWait, Skip::TileFree), 60000);
        QCOMPARE(run.restarts.load(), 1);
        QCOMPARE(run.machine->attempts(), 0);
        QVERIFY(!run.tile()->isSucReconnect());
        QCOMPARE(phones.connectionCount(run.phone), 0);
        const QList<ServiceRequest> casts = run.casts(castsBefore);
        QCOMPARE(casts.size(), 1);
        QCOMPARE(casts.first().field(QStringLiteral("type")), QStringLiteral("2"));
        QCOMPARE(casts.first().field(QStringLiteral("device_id")), run.id);

        phones.setFault(run.phone, PhoneFarm::Fault::None);
        const quint64 painted = run.tile()->paintedPictures();
        // The first interval is skipped; later ones only once the tile streams (the restart has real time).
        const auto back = [&run] {
            const Skip skip = run.machine->attempts() == 0 || run.tile()->isSucReconnect() ? Skip::AlsoInterval
                                                                                          : Skip::TileFree;
            return reaches(run.machine, Device::Succeeded, skip);
        };
        QTRY_VERIFY_WITH_TIMEOUT(back(), 90000);
        QVERIFY(run.restarts.load() >= 2 && run.restarts.load() <= AppOptions::instance().recon_times.get());
        QCOMPARE(run.casts(castsBefore).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(phones.connectionCount(run.phone) == 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(run.tile()->paintedPictures() > painted + 3, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(run.states.value(run.states.size() - 1), int(Device::Succeeded), 30000);
        QVERIFY(run.states.contains(int(Device::ServiceCheck)) && run.states.contains(int(Device::VerifyReconnect)));
        QCOMPARE(run.machine->state(), Device::Succeeded);
    }

    // The service says the phone is cast elsewhere: no restart, the run fails, the tile hides its picture and
    // the control screen holding the phone is told to close.
    void castElsewhereEndsTheRun()
    {
        ControlFixture fx(1, 10);
        CONTROL_FIXTURE_READY(fx);
        TAKE_CONTROL(fx, fx.deviceIds[0]);
        Run run(fx, 0);
        QSignalSpy closed(fx.screen, &ControlWindowQOpenGL::closeControlSig);
        fx.f.service.devices().setCastElsewhere(run.id, true);
        QVERIFY(!run.tile()->pictureWidget()->isHidden());
        const int castsBefore = run.castCount();
        fx.f.service.phones().setFault(run.phone, PhoneFarm::Fault::DropNow);
        fx.f.service.phones().setFault(run.phone, PhoneFarm::Fault::RefuseKey);

        QTRY_VERIFY_WITH_TIMEOUT(reaches(run.machine, Device::Failed, Skip::TileFree), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(run.tile()->pictureWidget()->isHidden(), 30000);
        QCOMPARE(run.restarts.load(), 0);
        const QList<ServiceRequest> casts = run.casts(castsBefore);
        QCOMPARE(casts.size(), 1);
        QCOMPARE(casts.first().field(QStringLiteral("type")), QStringLiteral("2"));
        QTRY_COMPARE_WITH_TIMEOUT(run.states.value(run.states.size() - 1), int(Device::Failed), 30000);
        QVERIFY(!run.states.contains(int(Device::RestartRequest)));
    }
};

ORV_GL_TEST_MAIN(TestReconnectLive)
#include "tst_reconnectlive.moc"
