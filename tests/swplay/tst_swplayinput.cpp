/*
 * Sends each kind of input through a session's data source and compares it with what the farm's
 * journal says the phone received. init() adds the phone and builds a session without starting it;
 * a test starts it and waits for started() before it sends, since the source refuses input until
 * then. The data-driven test covers the form of single messages. The other two cover the effect of
 * a video level on the stream, and input sent before the session runs.
 */
#include "phonefarm.h"
#include "phonesession.h"
#include "testservice.h"

#include <QTest>

#include <functional>

namespace {

const QString phoneId = QStringLiteral("VM000201");
const QSize phoneSize(720, 1280);

using Sender = std::function<void(SWDataSource&)>;

// The pointer count comes from x alone, so y and force must be as long as x.
void touch(SWDataSource& source, int action, std::vector<int> x, std::vector<int> y, std::vector<float> force)
{
    source.OnTouchEvent(action, int(x.size()), x.data(), y.data(), force.data());
}

} // namespace

// Lets QtTest keep a Sender in a data column. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Sender)

class SwPlayInputTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void inputReachesPhone_data();
    void inputReachesPhone();
    void videoLevelReshapesStream();
    void inputWithoutSessionIsDropped();

private:
    TestService m_service;
    PhoneFarm& m_farm = m_service.phones();
    // Built in init() because it needs the phone's details. Declared last, so that it would also
    // be destroyed before the service.
    std::unique_ptr<PhoneSession> m_session;
};

void SwPlayInputTest::init()
{
    QCOMPARE(m_farm.addPhone(phoneId, phoneSize), phoneId);
    // Left unstarted on purpose: inputWithoutSessionIsDropped() needs a source that has no session
    // yet.
    m_session = std::make_unique<PhoneSession>(m_farm.phone(phoneId), phoneSize);
}

void SwPlayInputTest::cleanup()
{
    // The session ends before its phone is taken out of the farm.
    m_session.reset();
    m_farm.removePhone(phoneId);
}

void SwPlayInputTest::inputReachesPhone_data()
{
    // Each row holds a call on the source, and the kind and values of the one journal entry it
    // must cause.
    QTest::addColumn<Sender>("send");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVariantList>("values");

    const QByteArray text = QStringLiteral("你好，世界 abc").toUtf8();
    QTest::newRow("touch down") << Sender([](SWDataSource& s) { touch(s, 0, {100}, {200}, {1.0f}); })
                                << "touch" << QVariantList{0, 100, 200, 1.0};
    // The journal lists the action and then x, y and force pointer by pointer: x {110, 300}, y
    // {210, 400} and force {0.5, 0.75} become 2, 110, 210, 0.5, 300, 400, 0.75.
    QTest::newRow("touch move, two pointers")
        << Sender([](SWDataSource& s) { touch(s, 2, {110, 300}, {210, 400}, {0.5f, 0.75f}); }) << "touch"
        << QVariantList{2, 110, 210, 0.5, 300, 400, 0.75};
    QTest::newRow("touch up") << Sender([](SWDataSource& s) { touch(s, 1, {120}, {220}, {0.0f}); }) << "touch"
                              << QVariantList{1, 120, 220, 0.0};
    QTest::newRow("key") << Sender([](SWDataSource& s) { s.sendKeyEvent(0, 30); }) << "key" << QVariantList{0, 30};
    QTest::newRow("text") << Sender([text](SWDataSource& s) { s.sendInputString(text.constData(), text.size()); })
                          << "text" << QVariantList{QString::fromUtf8(text)};
    // A C string with its terminator counted, as a paste sends it: the phone's text ends where the user's does.
    QTest::newRow("text with its terminator")
        << Sender([text](SWDataSource& s) { s.sendInputString(text.constData(), text.size() + 1); }) << "text"
        << QVariantList{QString::fromUtf8(text)};
    // Five bytes are sent: a, b, zero, c, d. The phone must receive only the two before the zero.
    QTest::newRow("text up to a zero byte") << Sender([](SWDataSource& s) { s.sendInputString("ab\0cd", 5); })
                                            << "text" << QVariantList{QStringLiteral("ab")};
    QTest::newRow("empty text") << Sender([](SWDataSource& s) { s.sendInputString("", 1); }) << "text"
                                << QVariantList{QString()};
    QTest::newRow("location")
        << Sender([](SWDataSource& s) {
               // These fractions have exact binary forms, so the floats equal the doubles expected
               // below without any tolerance.
               s.sendInputLocation(116.5f, 39.25f, 50.0f, 3.0f, 5.5f, 7.25f, 1.5f, 90.0f, "2024-05-01 12:00:00");
           })
        << "location"
        << QVariantList{116.5, 39.25, 50.0, 3.0, 5.5, 7.25, 1.5, 90.0, QStringLiteral("2024-05-01 12:00:00")};
    QTest::newRow("gyro") << Sender([](SWDataSource& s) { s.sendInputGyro(600.0f, 0.0f, -600.0f); }) << "gyro"
                          << QVariantList{600.0, 0.0, -600.0};
    QTest::newRow("accel") << Sender([](SWDataSource& s) { s.sendInputAccelerometer(40.0f, -40.0f, 0.0f); })
                           << "accel" << QVariantList{40.0, -40.0, 0.0};
    QTest::newRow("keyboard params") << Sender([](SWDataSource& s) { s.setKeyboardParams(4, 1); })
                                     << "keyboardParams" << QVariantList{4, 1};
    QTest::newRow("active keyboard") << Sender([](SWDataSource& s) { s.sendActiveKeyboard(4, 0); })
                                     << "activeKeyboard" << QVariantList{4, 0};
    QTest::newRow("video level") << Sender([](SWDataSource& s) { s.setVideoLevel(1, 2, 540, 960, 3, 2000, 15); })
                                 << "videoLevel" << QVariantList{1, 2, 540, 960, 3, 2000, 15};
    // A failed QCOMPARE returns only from the lambda, but it still marks the row as failed.
    QTest::newRow("screen cast") << Sender([](SWDataSource& s) { QCOMPARE(s.screenCast(2), 0); }) << "screenCast"
                                 << QVariantList{2};
}

void SwPlayInputTest::inputReachesPhone()
{
    QFETCH(Sender, send);
    QFETCH(QString, kind);
    QFETCH(QVariantList, values);
    m_session->start();
    QTRY_VERIFY(m_session->source().started());

    send(m_session->source());
    // The input takes its time to reach the phone, so the journal is polled before its entry is
    // read.
    QTRY_COMPARE(m_farm.journal(phoneId).size(), 1);
    const PhoneInput input = m_farm.journal(phoneId).first();
    QCOMPARE(input.kind, kind);
    QCOMPARE(input.values, values);
}

void SwPlayInputTest::videoLevelReshapesStream()
{
    m_session->start();
    QTRY_VERIFY(m_session->source().started());

    // The third and fourth arguments are the width and height, the last is the frame rate, as the
    // checks below show.
    m_session->source().setVideoLevel(0, 0, 540, 960, 0, 0, 15);
    QTRY_COMPARE(m_farm.frameSize(phoneId), QSize(540, 960));
    QCOMPARE(m_farm.fps(phoneId), 15);
    QTRY_COMPARE(m_session->events().count(QStringLiteral("videoSize")), 1);
    QTRY_COMPARE(m_session->display().last().video, QSize(540, 960));

    // Without a size only the rate changes.
    m_session->source().setVideoLevel(0, 0, 0, 0, 0, 0, 24);
    // The rate is waited for first: once it is 24 the phone has taken the message, and the size
    // can be checked at once.
    QTRY_COMPARE(m_farm.fps(phoneId), 24);
    QCOMPARE(m_farm.frameSize(phoneId), QSize(540, 960));
}

void SwPlayInputTest::inputWithoutSessionIsDropped()
{
    // The same source object is used before and after start(), so the results 1 and 0 differ only
    // by the session.
    SWDataSource& source = m_session->source();
    const QByteArray text("abc");
    // 1 reports that nothing was sent; the same call returns 0 once the session has started.
    QCOMPARE(source.sendKeyEvent(0, 30), 1);
    QCOMPARE(source.sendInputString(text.constData(), text.size()), 1);
    QCOMPARE(source.screenCast(0), 1);
    QCOMPARE(source.setVideoLevel(0, 0, 540, 960, 0, 0, 15), 1);
    // No result is checked here; that this was dropped shows in the journal below.
    source.sendInputGyro(1, 2, 3);

    m_session->start();
    QTRY_COMPARE(m_farm.connectionCount(phoneId), 1);
    QTRY_VERIFY(m_session->source().started());
    QCOMPARE(source.sendKeyEvent(1, 30), 0);
    // Had the early input been kept and sent on connecting, the first entry would not be this key
    // event with action 1: the early one had action 0.
    QTRY_COMPARE(m_farm.journal(phoneId).size(), 1);
    QCOMPARE(m_farm.journal(phoneId).first().values, (QVariantList{1, 30}));
    // The early video level asked for 540 x 960 and must not take effect later either.
    QCOMPARE(m_farm.frameSize(phoneId), phoneSize);
}

QTEST_MAIN(SwPlayInputTest)
#include "tst_swplayinput.moc"
