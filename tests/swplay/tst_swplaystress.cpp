#include "phonefarm.h"
#include "phonesession.h"
#include "testservice.h"

#include <QTest>
#include <QThread>

namespace {

const QString phoneId = QStringLiteral("VM000401");
// Small displays: every session is kept until the end, to catch notifications that come late.
const QSize displaySize(72, 128);

// Stops its own player from inside a notification, as a careless client might.
class StopOnConnect : public SWDataSourceListener {
public:
    SWPlayer* player = nullptr;
    std::atomic<int> connected{0};

    void onConnected() override
    {
        ++connected;
        player->stop();
    }
};

} // namespace

class SwPlayStressTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void quickStartStopCycles();
    void lifecycleEdges();
    void stopFromNotification();

private:
    TestService m_service;
    PhoneFarm& m_farm = m_service.phones();
};

void SwPlayStressTest::initTestCase()
{
    QCOMPARE(m_farm.addPhone(phoneId), phoneId);
}

void SwPlayStressTest::quickStartStopCycles()
{
    // Stops land while connecting, logging in, and receiving frames; some players are started again.
    const int pausesMs[] = {0, 1, 5, 20, 60};
    std::vector<std::unique_ptr<PhoneSession>> sessions;
    for (int cycle = 0; cycle < 200; ++cycle) {
        sessions.push_back(std::make_unique<PhoneSession>(m_farm.phone(phoneId), displaySize));
        PhoneSession& session = *sessions.back();
        session.start();
        QThread::msleep(pausesMs[cycle % 5]);
        if (cycle % 4 == 0) {
            session.stop();
            session.start();
            QThread::msleep(pausesMs[(cycle / 4) % 5]);
        }
        session.stopAndClose();
        session.stop();
    }
    // Time for a stray thread to show itself.
    QTest::qWait(300);
    int late = 0;
    int connected = 0;
    for (const auto& session : sessions) {
        late += session->events().late() + session->display().late();
        connected += session->events().count(QStringLiteral("connected")) > 0 ? 1 : 0;
    }
    QCOMPARE(late, 0);
    QVERIFY(connected > 0);
    QTRY_COMPARE(m_farm.connectionCount(phoneId), 0);
}

void SwPlayStressTest::lifecycleEdges()
{
    {
        PhoneSession session(m_farm.phone(phoneId), displaySize);
        session.stop();
        session.stop();
        QVERIFY(session.events().names().isEmpty());
    }
    {
        // Without a data source there is nothing to start.
        PhoneSession session(m_farm.phone(phoneId), displaySize);
        session.player().detachDataSource();
        session.start();
        QTest::qWait(100);
        QVERIFY(session.events().names().isEmpty());
    }
    {
        // The data source goes while the player still streams from it; the player goes without stop().
        PhoneSession session(m_farm.phone(phoneId), displaySize);
        session.start();
        QTRY_VERIFY(session.display().count() > 0);
        session.player().detachDataSource();
        session.sourcePointer().reset();
        const int frames = session.display().count();
        QTRY_VERIFY(session.display().count() > frames);
    }
    QTRY_COMPARE(m_farm.connectionCount(phoneId), 0);
}

void SwPlayStressTest::stopFromNotification()
{
    const PhoneInfo phone = m_farm.phone(phoneId);
    StopOnConnect listener;
    SWPlayer player;
    auto source = std::make_shared<SWDataSource>(player.getId(), &listener);
    source->setLoginParams("127.0.0.1", phone.port, 0, phone.key.toUtf8().constData(), phone.id.toUtf8().constData(), 0);
    listener.player = &player;
    player.setDataSource(source);
    player.start();
    QTRY_COMPARE(listener.connected.load(), 1);
    // The player leaves the session instead of deadlocking on itself.
    QTRY_VERIFY(!source->started());
    QTRY_COMPARE(m_farm.connectionCount(phoneId), 0);
    player.stop();
    QCOMPARE(listener.connected.load(), 1);
}

QTEST_MAIN(SwPlayStressTest)
#include "tst_swplaystress.moc"
