/*
 * Runs a client connection against a simulated phone and checks both directions: pictures arriving
 * through ImageUpdate, and inputs ending up in the phone's journal. The tests share one phone,
 * registered once, so init takes back any fault and empties the journal before each of them. A
 * test builds a Stream, which connects its recorders and starts at once, then waits with the QTRY
 * macros, whose event loop lets the signals arrive, and stops the phone at the end.
 */
#include "colours.h"
#include "cphonefactory.h"
#include "cphonesw.h"
#include "phonefarm.h"
#include "qyuvopenglwidget.h"
#include "simphonepicture.h"
#include "testservice.h"

#include "gltestmain.h"

#include <QSignalSpy>

using CloudPhoneBaseSpace::CloudPhoneBase;

namespace {

const QString phoneId = QStringLiteral("VM000001");
const QSize phoneSize(360, 640);

} // namespace

// One connection to the simulated phone, with everything it signalled.
struct Stream {
    // Context object of the connections below: once it is destroyed, none of the lambdas that
    // capture this Stream is called again.
    QObject owner;
    QPointer<CloudPhoneBase> phone;
    QList<QImage> images;
    QList<int> disconnects;
    int connects = 0;
    int reconnects = 0;

    explicit Stream(const QString& connection)
    {
        phone = CPhoneFactory::instance()->create(connection, &owner);
        if (!phone)
            return;
        phone->setToken(connection);
        QObject::connect(phone, &CloudPhoneBase::ImageUpdate, &owner, [this](QImage image) { images.append(image); });
        QObject::connect(phone, &CloudPhoneBase::connected, &owner, [this] { ++connects; });
        QObject::connect(phone, &CloudPhoneBase::reconnecting, &owner, [this] { ++reconnects; });
        QObject::connect(phone, &CloudPhoneBase::disconnected, &owner, [this](int code) { disconnects.append(code); });
        // Started last, so that the first picture or an early refusal finds its recorder already
        // connected.
        phone->start();
    }
};

class TestStreamPath : public QObject {
    Q_OBJECT
    TestService service;

    QString connection() { return service.phones().phone(phoneId).connectionString(); }
    PhoneFarm& phones() { return service.phones(); }

    QList<PhoneInput> inputsOf(const QString& kind) { return phones().journal(phoneId, kind); }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        QCOMPARE(phones().addPhone(phoneId, phoneSize, 30), phoneId);
    }

    // Qt Test calls this before each test. refusedKeyDisconnects leaves its fault set, and
    // inputReachesThePhone compares the first journal entry, so both must be reset here.
    void init()
    {
        phones().setFault(phoneId, PhoneFarm::Fault::None);
        phones().clearJournal(phoneId);
    }

    void framesShowWhatThePhoneDrew()
    {
        Stream stream(connection());
        // The first picture comes without a permission from the test; the second is let through by
        // setAllowRender below.
        QTRY_COMPARE_WITH_TIMEOUT(stream.images.size(), 1, 5000);
        const QImage first = stream.images.first();
        QCOMPARE(first.format(), QImage::Format_RGB32); // the player's pixels as they are, copied once
        QCOMPARE(first.size(), QSize(720, 1280)); // the display's size, scaled from the phone's
        QCOMPARE(first.pixel(SimPhonePicture::emptySpot(first.size())), SimPhonePicture::background(phoneId).rgb());
        const int firstNumber = SimPhonePicture::frameNumber(first);
        QVERIFY(firstNumber >= 0);

        stream.phone->setAllowRender(true);
        QTRY_COMPARE_WITH_TIMEOUT(stream.images.size(), 2, 5000);
        QVERIFY(SimPhonePicture::frameNumber(stream.images[1]) > firstNumber);

        QYUVOpenGLWidget widget;
        // A quarter of the picture's 720 x 1280 in both directions, so it fills the widget without
        // bars and keeps its proportions for reading the frame number.
        widget.resize(180, 320);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        widget.setFrameSize(stream.images[1].size());
        widget.updateImage(&stream.images[1]);
        const QImage shown = widget.grabFramebuffer();
        QCOMPARE(SimPhonePicture::frameNumber(shown), SimPhonePicture::frameNumber(stream.images[1]));
        QVERIFY(nearColour(shown.pixelColor(SimPhonePicture::emptySpot(shown.size())),
                           SimPhonePicture::background(phoneId), 7));
        stream.phone->stop();
    }

    void onePicturePerPermission()
    {
        Stream stream(connection());
        QTRY_COMPARE_WITH_TIMEOUT(stream.images.size(), 1, 5000);
        QTest::qWait(400); // a dozen frames rendered meanwhile
        QCOMPARE(stream.images.size(), 1);
        stream.phone->setControl(true); // under control every frame passes
        QTRY_VERIFY_WITH_TIMEOUT(stream.images.size() >= 6, 5000);
        stream.phone->stop();
    }

    void resizeSetsThePictureSize()
    {
        Stream stream(connection());
        stream.phone->resize(QSize(288, 512));
        QCOMPARE(stream.phone->size(), QSize(288, 512));
        // A frame decoded before the resize may still come first: ask until a resized one arrives.
        const auto resizedArrived = [&stream] {
            // Renewed at every poll, because a picture of the old size may have used up the last
            // permission.
            stream.phone->setAllowRender(true);
            return !stream.images.isEmpty() && stream.images.last().size() == QSize(288, 512);
        };
        QTRY_VERIFY_WITH_TIMEOUT(resizedArrived(), 5000);
        QVERIFY(SimPhonePicture::frameNumber(stream.images.last()) >= 0);
        stream.phone->stop();
    }

    void inputReachesThePhone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("volume up becomes action 3") << "key" << QVariantList{3, 115};
        // The part after # only keeps this row apart from the other key row and is cut off before
        // the journal is read. A key without a phone code is still logged, as code 0.
        QTest::newRow("F1 has no phone key") << "key#f1" << QVariantList{0, 0};
        QTest::newRow("text") << "text" << QVariantList{QStringLiteral("你好 phone")};
        // The call takes separate arrays, while the journal holds x, y and force finger by finger
        // after the action; the finger count is not logged.
        QTest::newRow("two-finger touch") << "touch" << QVariantList{0, 10, 20, 1.0, 30, 40, 0.5};
        // 116.25, 39.5 and 1.5 have exact binary forms, so passing them as float and comparing
        // them as double loses nothing.
        QTest::newRow("location") << "location" << QVariantList{116.25, 39.5, 10.0, 2.0, 1.0, 1.5, 0.0, 90.0, "1700000000"};
        // One setDiDisplayInput call has to leave both this entry and an activeKeyboard one, so
        // the two rows share it.
        QTest::newRow("keyboard shown") << "keyboardParams" << QVariantList{4, 1};
        QTest::newRow("keyboard activated") << "activeKeyboard" << QVariantList{4, 1};
        QTest::newRow("video level") << "videoLevel" << QVariantList{-1, 0, 288, 512, 2, 2560, 18};
        QTest::newRow("screen cast off") << "screenCast" << QVariantList{0};
    }

    void inputReachesThePhone()
    {
        QFETCH(QString, kind);
        QFETCH(QVariantList, expected);
        Stream stream(connection());
        QTRY_VERIFY_WITH_TIMEOUT(stream.phone->started(), 5000);
        CloudPhoneBase& phone = *stream.phone;
        // The length passed on is in bytes: these eight characters are 12 bytes of UTF-8.
        const QByteArray text = QStringLiteral("你好 phone").toUtf8();
        int xs[] = {10, 30}, ys[] = {20, 40};
        float forces[] = {1.0f, 0.5f};
        if (kind == "key")
            phone.sendKeyEvent(1, 0x7fffff03);
        else if (kind == "key#f1")
            phone.sendKeyEvent(0, Qt::Key_F1);
        else if (kind == "text")
            phone.sendInputString(text.constData(), text.size());
        else if (kind == "touch")
            phone.OnTouchEvent(0, 2, xs, ys, forces);
        else if (kind == "location")
            phone.sendInputLocation(116.25f, 39.5f, 10, 2, 1, 1.5f, 0, 90, "1700000000");
        else if (kind.endsWith("Keyboard") || kind == "keyboardParams")
            phone.setDiDisplayInput(true);
        else if (kind == "videoLevel")
            phone.setVideoLevel(-1, 0, 288, 512, 2, 2560, 18);
        else if (kind == "screenCast")
            phone.screenCast(0);
        const QString journalKind = kind.section(QLatin1Char('#'), 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!inputsOf(journalKind).isEmpty(), 5000);
        QCOMPARE(inputsOf(journalKind).first().values, expected);
        if (kind == "videoLevel") {
            QTRY_COMPARE_WITH_TIMEOUT(phones().frameSize(phoneId), QSize(288, 512), 5000);
            QCOMPARE(phones().fps(phoneId), 18);
            // Size and rate live in the shared phone and init does not reset them, so they are set
            // back here for whatever runs next.
            phone.setVideoLevel(-1, 0, phoneSize.width(), phoneSize.height(), 0, 1024, 30);
        }
        phone.stop();
    }

    void shakeSendsSixSteps()
    {
        Stream stream(connection());
        QTRY_VERIFY_WITH_TIMEOUT(stream.phone->started(), 5000);
        stream.phone->onShake();
        // The gyro list is compared without a wait of its own, so the last gyro entry has to be
        // logged no later than the last accel entry.
        QTRY_COMPARE_WITH_TIMEOUT(inputsOf(QStringLiteral("accel")).size(), 6, 5000);
        const QList<PhoneInput> gyro = inputsOf(QStringLiteral("gyro"));
        const QList<PhoneInput> accel = inputsOf(QStringLiteral("accel"));
        QCOMPARE(gyro.size(), 6);
        QCOMPARE(gyro[0].values, (QVariantList{600.0, 0.0, 0.0}));
        QCOMPARE(gyro[2].values, (QVariantList{-600.0, 0.0, 0.0}));
        QCOMPARE(accel[1].values, (QVariantList{-40.0, 0.0, 0.0}));
        QCOMPARE(accel[5].values, (QVariantList{0.0, 0.0, -40.0}));
        // Six steps have five gaps, 5 * 50 = 250 ms; the limit of 200 leaves room for uneven
        // timing.
        QVERIFY(accel[5].timeMs - accel[0].timeMs >= 200); // 50 ms apart
        stream.phone->stop();
    }

    void reconnectRearmsThePermission()
    {
        Stream stream(connection());
        QTRY_COMPARE_WITH_TIMEOUT(stream.images.size(), 1, 5000);
        phones().setFault(phoneId, PhoneFarm::Fault::DropNow);
        // The second connected signal is the one after the drop; waiting for reconnecting alone
        // would let the test go on too early.
        QTRY_VERIFY_WITH_TIMEOUT(stream.reconnects >= 1 && stream.connects >= 2, 10000);
        phones().setFault(phoneId, PhoneFarm::Fault::None);
        QTRY_VERIFY_WITH_TIMEOUT(stream.images.size() >= 2, 5000); // no setAllowRender from us
        QVERIFY(stream.disconnects.isEmpty());
        stream.phone->stop();
    }

    void refusedKeyDisconnects()
    {
        // Set before the Stream exists, because its constructor already starts connecting.
        phones().setFault(phoneId, PhoneFarm::Fault::RefuseKey);
        Stream stream(connection());
        QTRY_COMPARE_WITH_TIMEOUT(stream.disconnects, QList<int>{SW_ERR_REFUSED}, 5000);
        QCOMPARE(stream.connects, 0);
        stream.phone->stop();
    }

    void nothingArrivesAfterStop()
    {
        Stream stream(connection());
        // Control lets every frame pass. Without it the first picture would be followed by silence
        // anyway, and the quiet after stop would show nothing.
        stream.phone->setControl(true);
        QTRY_VERIFY_WITH_TIMEOUT(!stream.images.isEmpty(), 5000);
        stream.phone->stop();
        QCoreApplication::processEvents(); // relays queued before stop returned
        const int seen = stream.images.size();
        // Long enough for about nine more frames at 30 a second.
        QTest::qWait(300);
        QCOMPARE(stream.images.size(), seen);
    }
};

ORV_GL_TEST_MAIN(TestStreamPath)
#include "tst_streampath.moc"
