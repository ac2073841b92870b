#include "cloudphonebase.h"
#include "fakerender.h"
#include "phone.h"
#include "phonefarm.h"
#include "qyuvopenglwidget.h"
#include "sharedmessagepool.h"
#include "simphonepicture.h"
#include "testservice.h"

#include "gltestmain.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QThreadPool>

namespace {
const QString phoneId = QStringLiteral("VM000007");
const QSize phoneSize(360, 640);
}

// A wall of one tile streaming from a simulated phone.
struct Wall {
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    FakeRender render;
    std::shared_ptr<Phone> tile;

    explicit Wall(QRectF rect = QRectF(0, 0, 180, 340))
    {
        view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        view.resize(400, 400);
        tile = std::make_shared<Phone>(7, phoneId, QStringLiteral("测试手机"), QString(), 1, rect);
        scene.addItem(tile.get());
        tile->setWallView(&view);
        tile->setControlRender(&render);
        view.show();
    }
    ~Wall() { scene.removeItem(tile.get()); }
};

class TestPhone : public QObject {
    Q_OBJECT
    TestService service;

    PhoneFarm& phones() { return service.phones(); }
    QString connection() { return phones().phone(phoneId).connectionString(); }

    QList<QVariantList> inputs(const QString& kind)
    {
        QList<QVariantList> values;
        for (const PhoneInput& input : phones().journal(phoneId, kind))
            values.append(input.values);
        return values;
    }

    // Streams until the tile has drawn a picture, so its picture area is laid out.
    void startStreaming(Wall& wall)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&wall.view));
        wall.tile->creatCloudPhone(connection());
        QTRY_VERIFY_WITH_TIMEOUT(wall.tile->isSucReconnect(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(wall.tile->pictureWidget()->frameSize().width() > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(wall.tile->isReady(), 3000);
        phones().clearJournal(phoneId);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        QCOMPARE(phones().addPhone(phoneId, phoneSize, 30), phoneId);
        sharedMessagePool()->setMaxThreadCount(5);
    }

    void init()
    {
        phones().setFault(phoneId, PhoneFarm::Fault::None);
        phones().clearJournal(phoneId);
    }

    void showsThePhonesFrames()
    {
        Wall wall;
        startStreaming(wall);
        const QImage shown = wall.view.grab().toImage();
        const QPoint inside = wall.view.mapFromScene(wall.tile->pictureWidget()->pos() + QPointF(40, 200));
        const QColor seen = shown.pixelColor(inside + QPoint(0, 40));
        QVERIFY2(qAbs(seen.red() - SimPhonePicture::background(phoneId).red()) < 12, qPrintable(seen.name()));
        QCOMPARE(phones().connectionCount(phoneId), 1);
    }

    void restartReplacesTheStream()
    {
        Wall wall;
        startStreaming(wall);
        QSignalSpy stopped(wall.tile.get(), &Phone::stopedCloudPhoneSig);
        QList<QPointer<CloudPhoneBaseSpace::CloudPhoneBase>> old;
        for (int i = 0; i < 5; ++i) {
            old << wall.tile->stream().get();
            wall.tile->restartSw();
        }
        QTRY_VERIFY_WITH_TIMEOUT(wall.tile->isSucReconnect(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(old.cbegin(), old.cend(), [](const auto& p) { return p.isNull(); }), 3000);
        QCOMPARE(stopped.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(phones().connectionCount(phoneId), 1, 5000);
        wall.tile->stopCloudPhone();
        QCOMPARE(stopped.count(), 1);
        QVERIFY(!wall.tile->stream());
        QTRY_COMPARE_WITH_TIMEOUT(phones().connectionCount(phoneId), 0, 5000);
    }

    void lostStreamShowsItsState()
    {
        const QString doomed = QStringLiteral("VM000099");
        QCOMPARE(phones().addPhone(doomed, phoneSize, 30), doomed);
        Wall wall;
        QVERIFY(QTest::qWaitForWindowExposed(&wall.view));
        wall.tile->creatCloudPhone(phones().phone(doomed).connectionString());
        QTRY_VERIFY_WITH_TIMEOUT(wall.tile->isSucReconnect(), 5000);
        QSignalSpy lost(wall.tile.get(), &Phone::disconnectSwSig);
        phones().removePhone(doomed); // gone for good: the reconnect attempts fail
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 15000);
        QCOMPARE(lost.at(0).at(0).toInt(), 2);
        QVERIFY(!wall.tile->isSucReconnect());
        wall.tile->onManualDisconnect();
        QCOMPARE(wall.tile->currentStatePicture(false), Phone::StreamLost);
    }

    void onePictureInFlight()
    {
        Wall wall;
        startStreaming(wall);
        QSignalSpy frames(wall.tile->stream().get(), &CloudPhoneBaseSpace::CloudPhoneBase::ImageUpdate);
        QThread::msleep(600); // a slow GUI thread: the phone renders ~18 frames meanwhile
        QCoreApplication::processEvents();
        QVERIFY2(frames.count() <= 1, qPrintable(QString::number(frames.count())));
    }

    void underControlEveryFrameReachesTheWindow()
    {
        Wall wall;
        startStreaming(wall);
        QSignalSpy inControl(wall.tile.get(), &Phone::InControlChanged);
        QTest::mouseDClick(wall.view.viewport(), Qt::LeftButton, {}, wall.view.mapFromScene(QPointF(90, 170)));
        QCOMPARE(wall.render.calls, QStringList{QStringLiteral("set")});
        QCOMPARE(inControl.count(), 1);
        QVERIFY(wall.tile->isInControl());
        wall.tile->msg_updateMaxSize(QStringLiteral("set:maxSize=1024,bit-rate=4096,fps=30"));
        QTRY_VERIFY_WITH_TIMEOUT(wall.render.images >= 15, 5000);
        QCOMPARE(wall.tile->currentStatePicture(false), Phone::UnderControl);
        wall.render.releaseControlPhone();
        QVERIFY(!wall.tile->isInControl());
    }

    void touchesMapOntoThePhone_data()
    {
        QTest::addColumn<QRectF>("tileRect");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QPointF>("at");       // fraction of the picture area
        QTest::addColumn<QPointF>("expected"); // fraction of the phone's picture
        QTest::newRow("tall tile, centre") << QRectF(0, 0, 180, 340) << 0 << QPointF(0.5, 0.5) << QPointF(0.5, 0.5);
        QTest::newRow("tall tile, corner") << QRectF(0, 0, 180, 340) << 0 << QPointF(0.1, 0.9) << QPointF(0.1, 0.9);
        QTest::newRow("wide tile letterboxes the picture") << QRectF(0, 0, 340, 180) << 0 << QPointF(0.5, 0.25)
                                                           << QPointF(0.5, 0.25);
        // The landscape picture is turned upright on the tile, so the touch turns back.
        QTest::newRow("phone turned a quarter") << QRectF(0, 0, 180, 340) << 1 << QPointF(0.25, 0.75)
                                                << QPointF(0.25, 0.25);
    }

    void touchesMapOntoThePhone()
    {
        QFETCH(QRectF, tileRect);
        QFETCH(int, rotation);
        QFETCH(QPointF, at);
        QFETCH(QPointF, expected);
        Wall wall(tileRect);
        wall.tile->setTrans2(true); // keep the phone's own orientation in the tile
        phones().setRotation(phoneId, rotation);
        startStreaming(wall);
        const TilePicture* picture = wall.tile->pictureWidget();
        const QRect area = picture->viewportRect();
        QVERIFY(!area.isEmpty());
        const QPoint pos = area.topLeft() + QPoint(int(area.width() * at.x()), int(area.height() * at.y()));
        QVERIFY(wall.tile->mousePressEvent(Qt::LeftButton, pos));
        QVERIFY(wall.tile->mouseReleaseEvent(Qt::LeftButton, pos));
        QVERIFY(wall.tile->mouseEvent(Qt::LeftButton, pos, 1027));
        QVERIFY(!wall.tile->mousePressEvent(Qt::LeftButton, area.bottomRight() + QPoint(2, 2)));
        QTRY_COMPARE_WITH_TIMEOUT(inputs(QStringLiteral("touch")).size(), 3, 5000);
        const QList<QVariantList> touches = inputs(QStringLiteral("touch"));
        const QSize size = wall.tile->stream()->size();
        const QPointF expectedPoint(expected.x() * size.width(), expected.y() * size.height());
        const auto near = [&](const QVariantList& t) {
            return qAbs(t[1].toInt() - expectedPoint.x()) <= size.width() / 50 + 1
                && qAbs(t[2].toInt() - expectedPoint.y()) <= size.height() / 50 + 1;
        };
        QCOMPARE(touches[0][0].toInt(), 0);
        QVERIFY2(near(touches[0]), qPrintable(QStringLiteral("%1,%2").arg(touches[0][1].toInt()).arg(touches[0][2].toInt())));
        QCOMPARE(touches[1], (QVariantList{1, -1, -1, 0.0}));
        QCOMPARE(touches[2][0].toInt(), 1);
        QVERIFY(near(touches[2]));
        phones().setRotation(phoneId, 0);
    }

    void keysAndButtons()
    {
        Wall wall;
        startStreaming(wall);
        Phone& tile = *wall.tile;
        tile.msg_Home();
        tile.msg_Return();
        tile.msg_Task();
        tile.cloudKeyEvent(0, Qt::Key_A);
        tile.cloudKeyEvent(1, 0x7fffff03);
        tile.cloudKeyEvent(0, 0x7fffff04);
        const QList<QVariantList> expected{{3, 172}, {3, 158}, {3, 139}, {0, 30}, {3, 115}, {3, 114}};
        QTRY_COMPARE_WITH_TIMEOUT(inputs(QStringLiteral("key")), expected, 5000);
    }

    void pressMoveReleaseArriveInOrder()
    {
        Wall wall;
        startStreaming(wall);
        Phone& tile = *wall.tile;
        tile.cloudTouchMove(0.5f, 0.5f, 0, 0); // before any press: nothing
        tile.cloudTouch(0.5f, 0.5f, 1025);
        QTest::qWait(30);
        tile.cloudTouchMove(0.4f, 0.5f, -0.1f, 0);
        tile.cloudTouchMove(0.45f, 0.5f, 0.05f, 0); // within 28 ms of the last: dropped
        QTest::qWait(30);
        tile.cloudTouchMove(0.9f, 0.5f, 1.5f, 0); // too far: dropped
        tile.cloudTouch(0.5f, 0.5f, 1026);
        QTRY_COMPARE_WITH_TIMEOUT(inputs(QStringLiteral("touch")).size(), 3, 5000);
        const QList<QVariantList> touches = inputs(QStringLiteral("touch"));
        const QSize size = tile.stream()->size();
        QCOMPARE(touches[0], (QVariantList{0, size.width() / 2, size.height() / 2, 0.0}));
        QCOMPARE(touches[1], (QVariantList{2, int(size.width() * 0.4f), size.height() / 2, 0.0}));
        QCOMPARE(touches[2], (QVariantList{1, -1, -1, 0.0}));
    }

    void textAndPaste()
    {
        Wall wall;
        startStreaming(wall);
        wall.tile->control_char("abc");
        QTRY_COMPARE_WITH_TIMEOUT(inputs(QStringLiteral("text")).size(), 1, 5000);
        QVERIFY(wall.tile->msg_paste(QStringLiteral("粘贴")));
        QTRY_COMPARE_WITH_TIMEOUT(inputs(QStringLiteral("text")).size(), 2, 5000);
        const QList<QVariantList> texts = inputs(QStringLiteral("text"));
        QCOMPARE(texts[0][0].toString(), QStringLiteral("abc"));
        QCOMPARE(texts[1][0].toString(), QStringLiteral("粘贴")); // the terminator the paste counts stays behind
    }

    // Keys go out at once and texts through the pool; typed one after another they still arrive in turn.
    void typedInputArrivesInTheOrderGiven()
    {
        Wall wall;
        startStreaming(wall);
        Phone& tile = *wall.tile;
        QStringList given;
        for (int i = 0; i < 150; ++i) {
            const QByteArray digits = QByteArray::number(i);
            tile.control_char(digits.constData());
            tile.cloudKeyEvent(1, Qt::Key_A);
            tile.msg_paste(QStringLiteral("粘贴%1").arg(i));
            given << QStringLiteral("text ") + digits << QStringLiteral("key 1") << QStringLiteral("text 粘贴%1").arg(i);
        }
        const auto arrived = [this] {
            QStringList got;
            for (const PhoneInput& input : phones().journal(phoneId))
                if (input.kind == QLatin1String("text") || input.kind == QLatin1String("key"))
                    got << input.kind + QLatin1Char(' ') + input.values.value(0).toString();
            return got;
        };
        QTRY_COMPARE_WITH_TIMEOUT(arrived().size(), given.size(), 120000);
        QCOMPARE(arrived(), given);
    }

    void pasteRefusedByATileThatIsNeitherReadyNorCloud()
    {
        Wall wall;
        wall.tile->setIsOffline(false);
        QVERIFY(!wall.tile->isReady()); // online for less than 800 ms
        QVERIFY(!wall.tile->msg_paste(QStringLiteral("x")));
    }

    void offlineRequestsWithin800msAreIgnored()
    {
        Wall wall;
        QSignalSpy changes(wall.tile.get(), &Phone::IsOfflineChanged);
        wall.tile->setIsOffline(false);
        wall.tile->setIsOffline(true); // at once: well within 800 ms, however slow the machine
        QCOMPARE(changes.count(), 1);
        QTest::qWait(900);
        wall.tile->setIsOffline(true);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.last().at(0).toBool(), true);
    }

    void qualityFollowsZoomAndSecondaryWindow()
    {
        Wall wall;
        startStreaming(wall);
        wall.tile->setZoomQuality(89);
        QTRY_VERIFY_WITH_TIMEOUT(inputs(QStringLiteral("videoLevel")).contains(QVariantList{-1, 0, 144, 256, 0, 256, 4}), 5000);
        FakeRender secondary;
        wall.tile->setSecondaryControlRender(&secondary);
        wall.tile->msg_updateMaxSize1(QStringLiteral("set:maxSize=1024,bit-rate=9000,fps=30"));
        QTRY_VERIFY_WITH_TIMEOUT(inputs(QStringLiteral("videoLevel")).contains(QVariantList{-1, 0, 576, 1024, 0, 8192, 18}), 5000);
        QCOMPARE(wall.tile->stream()->size(), QSize(576, 1024));
        wall.tile->setSecondaryControlRender(nullptr);
    }

    void controlSwitchWithoutAStreamLetsTheTileDrawAgain()
    {
        Wall wall;
        QVERIFY(QTest::qWaitForWindowExposed(&wall.view));
        wall.tile->setInControl(true);
        wall.tile->setInControl(false);
        wall.tile->creatCloudPhone(connection());
        QTRY_VERIFY_WITH_TIMEOUT(wall.tile->pictureWidget()->frameSize().width() > 0, 5000);
    }

    void messagesOutliveTheirTile()
    {
        {
            Wall wall;
            startStreaming(wall);
            for (int i = 0; i < 200; ++i)
                wall.tile->msg_paste(QStringLiteral("late %1").arg(i));
        } // tile destroyed with tasks still queued
        QVERIFY(sharedMessagePool()->waitForDone(10000));
        QCoreApplication::processEvents();
    }

    void emptyTileRectPaints()
    {
        Wall wall{QRectF()};
        QImage canvas(50, 50, QImage::Format_ARGB32);
        QPainter painter(&canvas);
        wall.scene.render(&painter);
        wall.tile->setTileRect(QRectF(0, 0, 101, 191));
        wall.tile->setStatus(0x10);
        wall.scene.render(&painter);
        QCOMPARE(wall.tile->currentStatePicture(false), Phone::Maintenance);
    }
};

ORV_GL_TEST_MAIN(TestPhone)
#include "tst_phone.moc"
