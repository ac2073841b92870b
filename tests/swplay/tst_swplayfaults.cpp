/*
 * Checks how the player reports failing phones: which events reach the listener, with which error
 * code, and whether it tries again. Most tests set a fault on a phone of the service's farm and
 * then run a PhoneSession against it. Where the exact bytes matter, a plain QTcpServer plays the
 * phone and sends messages built by the helpers below. Results arrive on the player's thread, so
 * the tests poll for the awaited event first and only then compare the rest.
 */
#include "phonefarm.h"
#include "phonesession.h"
#include "playerworker.h"
#include "swprotocol.h"
#include "testservice.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

using Fault = PhoneFarm::Fault;

const QString phoneId = QStringLiteral("VM000301");
const QSize displaySize(360, 640);

// Builds one complete message. The bytes are read only after finish(), and without a fill function
// the message has no payload.
QByteArray message(swproto::Type type, const std::function<void(swproto::Writer&)>& fill = {})
{
    std::vector<uint8_t> bytes;
    swproto::Writer writer(type, &bytes);
    if (fill)
        fill(writer);
    writer.finish();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// The tests use 1 for an accepted login and 9 for an answer the client must reject.
QByteArray loginAnswer(uint8_t answer)
{
    return message(swproto::Type::LoginResult, [answer](swproto::Writer& w) { w.u8(answer); });
}

// Nothing checks that the header fits the pixels or that the encoding exists, so a test can send
// frames that contradict themselves.
QByteArray frame(uint32_t width, uint32_t height, swproto::Encoding encoding, const QByteArray& pixels)
{
    return message(swproto::Type::Frame, [&](swproto::Writer& w) {
        swproto::FrameHeader header;
        header.width = width;
        header.height = height;
        header.encoding = uint8_t(encoding);
        swproto::writeFrameHeader(&w, header);
        w.bytes(pixels.constData(), size_t(pixels.size()));
    });
}

// One run of the run-length encoding: four bytes of count, then four bytes of pixel. run(16,
// black) fills a 4 by 4 frame in 8 bytes.
QByteArray run(uint32_t count, uint32_t pixel)
{
    QByteArray bytes(8, '\0');
    swproto::storeU32(reinterpret_cast<uint8_t*>(bytes.data()), count);
    swproto::storeU32(reinterpret_cast<uint8_t*>(bytes.data()) + 4, pixel);
    return bytes;
}

// The server must be listening already, as its port is read here. The key can be anything, because
// the fake phone never looks at the login.
PhoneInfo fakePhoneInfo(const QTcpServer& fakePhone)
{
    return PhoneInfo{phoneId, QStringLiteral("127.0.0.1"), fakePhone.serverPort(), QStringLiteral("k")};
}

// Starts the session against a phone of the test's own making, which answers its login with `sent`.
bool answerLogin(QTcpServer& fakePhone, PhoneSession& session, const QByteArray& sent)
{
    session.start();
    if (!fakePhone.waitForNewConnection(5000))
        return false;
    // The socket belongs to the server, so the connection stays open after this function returns.
    // The client's login is awaited but not read.
    QTcpSocket* client = fakePhone.nextPendingConnection();
    if (!client->waitForReadyRead(5000))
        return false;
    client->write(sent);
    return true;
}

// Listening without a port lets the system pick a free one. The server closes on return, so a
// connection to that port then finds nobody listening.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// Lets Fault be the type of a test data column. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(PhoneFarm::Fault)

class SwPlayFaultsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dropAndReconnect();
    void refused_data();
    void refused();
    void stopWhileLoginStalls();
    void brokenPhone_data();
    void brokenPhone();
    void malformedMessages_data();
    void malformedMessages();
    void frameSideLimit_data();
    void frameSideLimit();
    void unreachablePhone_data();
    void unreachablePhone();
    void phoneGoneForGood();

private:
    TestService m_service;
    // Initialised from m_service, so it must stay declared after it.
    PhoneFarm& m_farm = m_service.phones();
};

void SwPlayFaultsTest::init()
{
    // The tests look the phone up by this id, so the farm must have taken it unchanged.
    QCOMPARE(m_farm.addPhone(phoneId), phoneId);
}

void SwPlayFaultsTest::cleanup()
{
    // Runs after each data row, also a failed one, so that init() can add the same id again. After
    // phoneGoneForGood() the phone has already been removed.
    m_farm.removePhone(phoneId);
}

void SwPlayFaultsTest::dropAndReconnect()
{
    PhoneSession session(m_farm.phone(phoneId), displaySize);
    EventRecorder& events = session.events();
    session.start();
    // A first frame proves that the stream is up, so the drop hits a running connection and not
    // the login.
    QTRY_VERIFY(session.display().count() > 0);

    m_farm.setFault(phoneId, Fault::DropNow);
    // The first "connected" is the original login, the second the recovery. Attempts count from 1,
    // and a drop that is recovered must not be reported as "disconnected".
    QTRY_COMPARE(events.count(QStringLiteral("connected")), 2);
    QCOMPARE(events.count(QStringLiteral("reconnecting")), 1);
    QCOMPARE(events.named(QStringLiteral("reconnecting")).first().a, 1);
    QCOMPARE(events.count(QStringLiteral("disconnected")), 0);
    const int frames = session.display().count();
    // At least three more frames must come, so a picture left over from the old connection cannot
    // pass for a resumed stream.
    QTRY_VERIFY(session.display().count() > frames + 2);
    QCOMPARE(m_farm.connectionCount(phoneId), 1);
}

// Covers a phone that refuses the right key and a phone that is given a wrong one. A row without a
// key keeps the farm's own.
void SwPlayFaultsTest::refused_data()
{
    QTest::addColumn<bool>("refuseKey");
    QTest::addColumn<QString>("key");
    QTest::newRow("phone refuses") << true << QString();
    QTest::newRow("wrong key") << false << QStringLiteral("0123456789abcdef0123456789abcdef");
}

void SwPlayFaultsTest::refused()
{
    QFETCH(bool, refuseKey);
    QFETCH(QString, key);
    PhoneInfo phone = m_farm.phone(phoneId);
    if (!key.isEmpty())
        phone.key = key;
    if (refuseKey)
        m_farm.setFault(phoneId, Fault::RefuseKey);
    PhoneSession session(phone, displaySize);
    session.start();
    QTRY_COMPARE(session.events().count(QStringLiteral("connectFailed")), 1);
    QCOMPARE(session.events().named(QStringLiteral("connectFailed")).first().a, SW_ERR_REFUSED);
    // The session is reconnectable, so a retry would be possible. Waiting 900 ms gives one time to
    // show up in the list of names, which must still hold just the two events.
    QTest::qWait(3 * 300);
    QCOMPARE(session.events().names(), (QStringList{"connecting", "connectFailed"}));
    QVERIFY(!session.source().started());
    QCOMPARE(m_farm.connectionCount(phoneId), 0);
}

void SwPlayFaultsTest::stopWhileLoginStalls()
{
    m_farm.setFault(phoneId, Fault::StallLogin);
    PhoneSession session(m_farm.phone(phoneId), displaySize);
    // The login starts after this: a stop that waited for it to give up could not return before its limit.
    QElapsedTimer sinceStart;
    sinceStart.start();
    session.start();
    QTRY_COMPARE(session.events().count(QStringLiteral("connecting")), 1);
    // The phone has the login and leaves it unanswered: the client waits for the answer when the stop comes.
    QTRY_COMPARE(m_farm.loginsReceived(phoneId), 1);
    // Stopping is not a failure: "connecting" has to remain the only event, with no
    // "connectFailed" after it.
    session.stopAndClose();
    QVERIFY2(sinceStart.elapsed() < PlayerWorker::loginTimeoutMs, qPrintable(QString::number(sinceStart.elapsed())));
    QCOMPARE(session.events().names(), QStringList{"connecting"});
}

void SwPlayFaultsTest::brokenPhone_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("code");
    // Data that makes no sense is a protocol error, while a stream that ends in the middle of a
    // frame counts as a lost connection.
    QTest::newRow("garbage") << Fault::Garbage << SW_ERR_PROTOCOL;
    QTest::newRow("absurd frame size") << Fault::AbsurdSize << SW_ERR_PROTOCOL;
    QTest::newRow("closed mid-frame") << Fault::CloseMidFrame << SW_ERR_LOST;
}

void SwPlayFaultsTest::brokenPhone()
{
    QFETCH(Fault, fault);
    QFETCH(int, code);
    m_farm.setFault(phoneId, fault);
    // Without reconnecting, the first error ends the session, so its code arrives in
    // "disconnected". The single "connected" checked below shows that the fault struck after the
    // login.
    PhoneSession session(m_farm.phone(phoneId), displaySize, false);
    session.start();
    QTRY_COMPARE(session.events().count(QStringLiteral("disconnected")), 1);
    QCOMPARE(session.events().named(QStringLiteral("disconnected")).first().a, code);
    QCOMPARE(session.events().count(QStringLiteral("connected")), 1);
    QCOMPARE(session.display().count(), 0);
    QVERIFY(!session.source().started());
}

void SwPlayFaultsTest::malformedMessages_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("code");
    // Rows that begin with this get past the login, so their bad message must end in
    // "disconnected". The last two rows go wrong at the login itself and must end in
    // "connectFailed".
    const QByteArray accepted = loginAnswer(1);
    const uint32_t black = 0xff000000;
    // Four bytes of 0xff form the length, which reads as 4294967295 in either byte order, and the
    // fifth byte is the message type.
    QByteArray absurdLength(5, '\xff');
    absurdLength[4] = char(swproto::Type::Frame);
    QTest::newRow("unknown type") << accepted + message(swproto::Type(0x63), [](swproto::Writer& w) { w.u32(7); })
                                  << "disconnected" << SW_ERR_PROTOCOL;
    QTest::newRow("absurd length") << accepted + absurdLength << "disconnected" << SW_ERR_PROTOCOL;
    // The run covers exactly 9000 by 1 pixels, so the width is the only thing wrong.
    QTest::newRow("side over limit") << accepted + frame(9000, 1, swproto::Encoding::RunLength, run(9000, black))
                                     << "disconnected" << SW_ERR_PROTOCOL;
    // 4 by 4 pixels of four bytes need 64 bytes, so 60 is one pixel short.
    QTest::newRow("raw pixels short") << accepted + frame(4, 4, swproto::Encoding::Raw, QByteArray(60, '\0'))
                                      << "disconnected" << SW_ERR_PROTOCOL;
    // Covers 15 of the 16 pixels. The next row covers all 16 and then adds one more, which must be
    // refused as well.
    QTest::newRow("runs short") << accepted + frame(4, 4, swproto::Encoding::RunLength, run(15, black))
                                << "disconnected" << SW_ERR_PROTOCOL;
    QTest::newRow("runs beyond") << accepted + frame(4, 4, swproto::Encoding::RunLength, run(16, black) + run(1, black))
                                 << "disconnected" << SW_ERR_PROTOCOL;
    // Size and pixel data would suit a run-length frame, which leaves the encoding number as the
    // only error.
    QTest::newRow("unknown encoding") << accepted + frame(1, 1, swproto::Encoding(7), run(1, black)) << "disconnected"
                                      << SW_ERR_PROTOCOL;
    QTest::newRow("rotation out of range")
        << accepted + message(swproto::Type::Rotation, [](swproto::Writer& w) { w.u32(7); }) << "disconnected"
        << SW_ERR_PROTOCOL;
    QTest::newRow("garbled login answer") << loginAnswer(9) << "connectFailed" << SW_ERR_PROTOCOL;
    QTest::newRow("frame before login answer") << frame(1, 1, swproto::Encoding::RunLength, run(1, black))
                                               << "connectFailed" << SW_ERR_PROTOCOL;
}

void SwPlayFaultsTest::malformedMessages()
{
    QFETCH(QByteArray, sent);
    QFETCH(QString, event);
    QFETCH(int, code);
    QTcpServer fakePhone;
    QVERIFY(fakePhone.listen(QHostAddress::LocalHost));
    // Declared after the fake phone, so the session is destroyed first and the phone outlives it.
    PhoneSession session(fakePhoneInfo(fakePhone), displaySize, false);
    // The login answer and the bad message go out in one write, so the client may receive both in
    // a single read.
    QVERIFY(answerLogin(fakePhone, session, sent));
    QTRY_COMPARE(session.events().count(event), 1);
    QCOMPARE(session.events().named(event).first().a, code);
    QCOMPARE(session.display().count(), 0);
}

void SwPlayFaultsTest::frameSideLimit_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("accepted");
    // Tests both sides of the boundary in each direction. The other side is 1, which keeps even
    // the largest frame to a single row or column.
    const int limit = int(swproto::kMaxSide);
    QTest::newRow("widest allowed") << limit << 1 << true;
    QTest::newRow("one wider") << limit + 1 << 1 << false;
    QTest::newRow("tallest allowed") << 1 << limit << true;
    QTest::newRow("one taller") << 1 << limit + 1 << false;
}

void SwPlayFaultsTest::frameSideLimit()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, accepted);
    QTcpServer fakePhone;
    QVERIFY(fakePhone.listen(QHostAddress::LocalHost));
    PhoneSession session(fakePhoneInfo(fakePhone), displaySize, false);
    // One run covers the whole frame: a width of limit + 1 and a height of 1 give a count of limit
    // + 1. The pixel data is therefore right in every row, and only the side decides.
    const QByteArray sent =
        loginAnswer(1) + frame(uint32_t(width), uint32_t(height), swproto::Encoding::RunLength, run(uint32_t(width * height), 0xff00ff00));
    QVERIFY(answerLogin(fakePhone, session, sent));
    if (accepted) {
        // Exactly one frame was sent, so the count must stop at 1 and the connection must stay up.
        QTRY_COMPARE(session.display().count(), 1);
        QCOMPARE(session.events().count(QStringLiteral("disconnected")), 0);
    } else {
        QTRY_COMPARE(session.events().count(QStringLiteral("disconnected")), 1);
        QCOMPARE(session.events().named(QStringLiteral("disconnected")).first().a, SW_ERR_PROTOCOL);
        QCOMPARE(session.display().count(), 0);
    }
}

void SwPlayFaultsTest::unreachablePhone_data()
{
    QTest::addColumn<bool>("reconnectable");
    QTest::addColumn<QStringList>("expected");
    // Five retries follow the first attempt before the player gives up. As no login ever
    // succeeded, the end is "connectFailed" and not "disconnected".
    QTest::newRow("reconnectable") << true
                                   << QStringList{"connecting",   "reconnecting", "reconnecting", "reconnecting",
                                                  "reconnecting", "reconnecting", "connectFailed"};
    QTest::newRow("not reconnectable") << false << QStringList{"connecting", "connectFailed"};
}

void SwPlayFaultsTest::unreachablePhone()
{
    QFETCH(bool, reconnectable);
    QFETCH(QStringList, expected);
    PhoneInfo phone = m_farm.phone(phoneId);
    // Only the port changes; host, id and key stay those of the farm's phone.
    phone.port = closedPort();
    PhoneSession session(phone, displaySize, reconnectable);
    session.start();
    // The retries may take longer than the default limit of five seconds, hence the ten.
    QTRY_COMPARE_WITH_TIMEOUT(session.events().count(QStringLiteral("connectFailed")), 1, 10000);
    QCOMPARE(session.events().names(), expected);
    QCOMPARE(session.events().named(QStringLiteral("connectFailed")).first().a, SW_ERR_CONNECT);
}

void SwPlayFaultsTest::phoneGoneForGood()
{
    PhoneSession session(m_farm.phone(phoneId), displaySize);
    session.start();
    // The stream must have started before the phone goes. Otherwise the failure would count as a
    // failed connection and end in "connectFailed".
    QTRY_VERIFY(session.source().started());
    m_farm.removePhone(phoneId);
    QTRY_COMPARE_WITH_TIMEOUT(session.events().count(QStringLiteral("disconnected")), 1, 10000);
    QCOMPARE(session.events().named(QStringLiteral("disconnected")).first().a, SW_ERR_LOST);
    QList<int> attempts;
    for (const EventRecorder::Event& event : session.events().named(QStringLiteral("reconnecting")))
        attempts.append(event.a);
    // Each notification carries its attempt number, so this checks the order as well as the count
    // of five.
    QCOMPARE(attempts, (QList<int>{1, 2, 3, 4, 5}));
}

// Supplies main(). The moc file is included below because the class with Q_OBJECT is declared in a
// source file.
QTEST_MAIN(SwPlayFaultsTest)
#include "tst_swplayfaults.moc"
