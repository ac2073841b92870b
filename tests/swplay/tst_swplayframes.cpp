/*
 * Streams a farm phone's video into sessions and checks the pictures on the display side and the
 * notifications the listener records. Each test gets a newly added phone from init() and loses it
 * in cleanup(); the sessions are locals of the tests, so they end before the phone is removed.
 * Frames and notifications arrive on their own time, so a test first waits with a QTRY macro and
 * then compares what has come. Touches are given in phone pixels, while pictures are read in
 * display pixels.
 */
#include "colours.h"
#include "phonefarm.h"
#include "phonesession.h"
#include "simphonepicture.h"
#include "testservice.h"

#include <QDateTime>
#include <QTest>

namespace {

const QString phoneId = QStringLiteral("VM000101");
const QSize phoneSize(720, 1280);

bool near(const QColor& a, const QColor& b)
{
    return nearColour(a, b, 8);
}

QColor colourAt(const QImage& image, QPoint point)
{
    // A null image has no pixel to read, so it yields an invalid colour. The touch test needs
    // this, because it reads the display without waiting for a first frame.
    return image.isNull() ? QColor() : image.pixelColor(point);
}

} // namespace

class SwPlayFramesTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void framesReachDisplay_data();
    void framesReachDisplay();
    void touchLeavesMarker();
    void phoneMessagesReachListener();

private:
    TestService m_service;
    // Bound to the farm of m_service, so m_service has to stay declared above it: members are
    // initialised in declaration order.
    PhoneFarm& m_farm = m_service.phones();
};

void SwPlayFramesTest::init()
{
    // The tests look the phone up by phoneId, so a phone added under another id ends the test
    // here.
    QCOMPARE(m_farm.addPhone(phoneId, phoneSize), phoneId);
}

void SwPlayFramesTest::cleanup()
{
    m_farm.removePhone(phoneId);
}

void SwPlayFramesTest::framesReachDisplay_data()
{
    QTest::addColumn<QSize>("displaySize");
    QTest::newRow("phone size") << phoneSize;
    QTest::newRow("half") << QSize(360, 640);
    QTest::newRow("tile") << QSize(288, 512);
    QTest::newRow("larger") << QSize(1080, 1920);
    // A square display for a 9:16 phone: the picture must still measure exactly 500 x 500.
    QTest::newRow("other aspect") << QSize(500, 500);
}

void SwPlayFramesTest::framesReachDisplay()
{
    QFETCH(QSize, displaySize);
    PhoneSession session(m_farm.phone(phoneId), displaySize);
    session.start();
    QTRY_VERIFY_WITH_TIMEOUT(session.display().count() >= 6, 10000);
    // Stopped before reading, so that last() and numbers() below speak of the same final frame.
    session.stop();

    const FrameCollector::Frame frame = session.display().last();
    QCOMPARE(frame.image.size(), displaySize);
    QCOMPARE(frame.video, phoneSize);
    QVERIFY(qAbs(frame.timestampUs / 1000 - QDateTime::currentMSecsSinceEpoch()) < 60000);
    // The band counts up from frame to frame (a slow reader may skip some).
    const QList<int> numbers = session.display().numbers();
    for (int i = 1; i < numbers.size(); ++i) {
        // The number wraps at 65536: from 65535 to 0 the step is (0 - 65535 + 65536) % 65536 = 1.
        // A repeated frame gives 0 and a step back by one gives 65535, and both fail.
        const int step = (numbers.at(i) - numbers.at(i - 1) + 65536) % 65536;
        QVERIFY2(step >= 1 && step < 30, qPrintable(QStringLiteral("%1 -> %2").arg(numbers.at(i - 1)).arg(numbers.at(i))));
    }
    QCOMPARE(SimPhonePicture::frameNumber(frame.image.convertToFormat(QImage::Format_RGB888)), numbers.last());
    const QColor background = colourAt(frame.image, SimPhonePicture::emptySpot(displaySize));
    QVERIFY2(near(background, SimPhonePicture::background(phoneId)), qPrintable(background.name()));
}

void SwPlayFramesTest::touchLeavesMarker()
{
    const QSize half(360, 640);
    PhoneSession session(m_farm.phone(phoneId), half);
    session.start();
    QTRY_VERIFY(session.source().started());
    const QPoint touched(540, 1000);
    // The display is half the phone's size, so the touch at (540, 1000) shows at (270, 500).
    const QPoint shown(touched.x() / 2, touched.y() / 2);
    // Without this check a picture that had the marker's colour there all along would pass.
    QVERIFY(!near(colourAt(session.display().last().image, shown), SimPhonePicture::markerColor()));

    int x[] = {touched.x()};
    int y[] = {touched.y()};
    float force[] = {1.0f};
    session.source().OnTouchEvent(0, 1, x, y, force);
    QTRY_VERIFY(near(colourAt(session.display().last().image, shown), SimPhonePicture::markerColor()));
}

void SwPlayFramesTest::phoneMessagesReachListener()
{
    PhoneSession session(m_farm.phone(phoneId), phoneSize);
    EventRecorder& events = session.events();
    session.start();
    QTRY_COMPARE(events.count(QStringLiteral("playInfo")), 1);
    QCOMPARE(events.named(QStringLiteral("playInfo")).first().text, QByteArray("fps=30"));

    m_farm.setRotation(phoneId, 1);
    // The rotation checks below do not wait, so they rely on that notification coming no later
    // than the size.
    QTRY_COMPARE(events.count(QStringLiteral("videoSize")), 1);
    QCOMPARE(events.named(QStringLiteral("rotation")).last().a, 1);
    QCOMPARE(session.source().getScreenRotation(), 1);
    const EventRecorder::Event resized = events.named(QStringLiteral("videoSize")).first();
    QCOMPARE(QSize(resized.a, resized.b), QSize(1280, 720));
    QCOMPARE(m_farm.frameSize(phoneId), QSize(1280, 720));
    // Frames of the old size may still be on their way, hence the wait.
    QTRY_COMPARE(session.display().last().video, QSize(1280, 720));

    const QString text = QStringLiteral("剪贴板 clipboard");
    m_farm.sendClipboard(phoneId, text);
    QTRY_COMPARE(events.count(QStringLiteral("clipboard")), 1);
    QCOMPARE(QString::fromUtf8(events.named(QStringLiteral("clipboard")).first().text), text);
}

QTEST_MAIN(SwPlayFramesTest)
#include "tst_swplayframes.moc"
