/*
 * Checks how the control screen presents a phone's picture: which sizes it stores and announces,
 * how many pictures it counts per period, when it drops them, how it lets a phone go and which
 * wheel settings it accepts. The first test streams through a full fixture; the others need no
 * service, calling the screen directly and, where a picture is wanted, passing plain images to it.
 * Results are read from signals and from two sizes that can differ: getFrameSize may keep an older
 * size, while frameSize follows each picture that isn't dropped.
 */
#include "controlfixture.h"

#include "colours.h"
#include "simphonepicture.h"
#include "visualcheck.h"

#include "gltestmain.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The content is one flat colour because the tests that use it look only at sizes and counts.
QImage picture(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

class TestControlScreen : public QObject {
    Q_OBJECT
    QTemporaryDir workDir;

private slots:
    void initTestCase()
    {
        // "setting.ini" lives in the working directory.
        QVERIFY(workDir.isValid());
        // The working directory belongs to the whole process, so one change here covers each
        // screen built later, and a "setting.ini" in the starting directory has no influence.
        QVERIFY(QDir::setCurrent(workDir.path()));
    }

    void showsThePhoneUprightAndTurned()
    {
        ControlFixture fx(1, 10);
        CONTROL_FIXTURE_READY(fx);
        const QString id = fx.deviceIds[0];
        // The spies exist before control is taken because hasControlPhoneSig and the first
        // orientation signal are emitted in the course of it.
        QSignalSpy has(fx.screen, &ControlWindowQOpenGL::hasControlPhoneSig);
        QSignalSpy turned(fx.screen, &ControlWindowQOpenGL::sizeHorizenChanged);
        QSignalSpy fps(fx.screen, &ControlWindowQOpenGL::fpsUpdate);
        TAKE_CONTROL(fx, id);
        QVERIFY(QTest::qWaitForWindowExposed(&fx.window));
        // value(0) returns a default when the list is empty, so a missing signal fails the
        // comparison instead of reading past the end.
        QCOMPARE(has.value(0).value(0).toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(!turned.isEmpty(), 10000);
        QCOMPARE(turned.first().first().toBool(), false);
        // Takes a fresh grab at each call, so it can be polled. The frame number must be readable,
        // and the empty spot must match the phone's background colour within a tolerance of 7,
        // which leaves room for colour loss on the way.
        const auto upright = [&fx, &id] {
            const QImage shown = fx.screen->grabFramebuffer();
            return SimPhonePicture::frameNumber(shown) >= 0 &&
                   nearColour(shown.pixelColor(SimPhonePicture::emptySpot(shown.size())),
                              SimPhonePicture::background(fx.phoneIds[0]), 7);
        };
        QTRY_VERIFY_WITH_TIMEOUT(upright(), 10000);
        visualcheck::keepPicture(&fx.window, QStringLiteral("controlscreen_upright"));
        VERIFY_LOOKS_RIGHT(&fx.window);
        // The phone's rate (under control the tile asks for its control level), counted per second.
        const auto atPhoneRate = [&fps, &fx] {
            // One matching tick is enough, since ticks from before the rate settles may be lower.
            // At a rate of 30 the accepted range is 24 to 31: a fifth fewer is allowed for lost
            // pictures and one more for a period that catches an extra one.
            const int rate = fx.f.service.phones().fps(fx.phoneIds[0]);
            for (const QList<QVariant>& tick : qAsConst(fps))
                if (tick.first().toInt() >= rate * 8 / 10 && tick.first().toInt() <= rate + 1)
                    return true;
            return false;
        };
        // Used only in the failure message, to list the counts that did arrive.
        const auto ticks = [&fps] {
            QStringList values;
            for (const QList<QVariant>& tick : qAsConst(fps))
                values << tick.first().toString();
            return values.join(QLatin1Char(' '));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(atPhoneRate(), qPrintable(ticks()), 15000);

        // Drops the signals of the upright phase, so the wait below can be ended only by the
        // rotation.
        turned.clear();
        fx.f.service.phones().setRotation(fx.phoneIds[0], 1);
        QTRY_VERIFY_WITH_TIMEOUT(!turned.isEmpty(), 10000);
        QCOMPARE(turned.first().first().toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(fx.screen->getFrameSize().width() > fx.screen->getFrameSize().height(), 10000);
        // The window takes the landscape shape to match the turned picture. The same check is then
        // polled, since the resize and the next picture take time.
        fx.window.resize(640, 360);
        QTRY_VERIFY_WITH_TIMEOUT(upright(), 10000);
        visualcheck::keepPicture(&fx.window, QStringLiteral("controlscreen_turned"));
        VERIFY_LOOKS_RIGHT(&fx.window);
    }

    void orientationRule_data()
    {
        // Pictures as (width, height, ScreenRotation) after setControlPhone; emitted: the sizeHorizenChanged
        // arguments ('P' portrait, 'L' landscape); stored: the size getFrameSize reports at the end.
        QTest::addColumn<QList<QVector<int>>>("pictures");
        QTest::addColumn<QString>("emitted");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("first picture of a new phone") << QList<QVector<int>>{{720, 1280, 0}} << "P" << QSize(720, 1280);
        // The second picture has the same orientation, so nothing is announced and getFrameSize
        // stays at 720 x 1280, although frameSize becomes 1080 x 1920.
        QTest::newRow("bigger, same orientation: stored size kept")
            << QList<QVector<int>>{{720, 1280, 0}, {1080, 1920, 0}} << "P" << QSize(720, 1280);
        QTest::newRow("orientation change") << QList<QVector<int>>{{720, 1280, 0}, {1280, 720, 0}} << "PL" << QSize(1280, 720);
        QTest::newRow("rotation alone") << QList<QVector<int>>{{720, 1280, 0}, {720, 1280, 2}} << "PP" << QSize(720, 1280);
        // The first "P" comes from the rotation changing from 0 to 1 and leaves the new-phone flag
        // set. The second picture changes nothing, but the flag makes it emit once more.
        QTest::newRow("rotation alone keeps the new-phone flag")
            << QList<QVector<int>>{{720, 1280, 1}, {720, 1280, 1}} << "PP" << QSize(720, 1280);
        QTest::newRow("a square is portrait") << QList<QVector<int>>{{720, 1280, 0}, {800, 800, 0}} << "P" << QSize(720, 1280);
        QTest::newRow("empty picture dropped") << QList<QVector<int>>{{0, 0, 1}, {720, 1280, 0}} << "P" << QSize(720, 1280);
    }

    void orientationRule()
    {
        QFETCH(QList<QVector<int>>, pictures);
        QFETCH(QString, emitted);
        QFETCH(QSize, stored);
        QWidget window;
        // The window is the parent and deletes the screen when it leaves scope, so there is no
        // delete here.
        auto* screen = new ControlWindowQOpenGL(&window);
        screen->resize(200, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(screen->getFrameSize(), QSize(-1, -1));
        // The previous phone's picture: the new phone's first one emits even when it is the same.
        screen->renderImageSlot(picture(QSize(720, 1280)), 0, 0);
        screen->setControlPhone(Phone::create(1, QStringLiteral("D1"), QStringLiteral("one"), QString(), 1, QRectF()));
        // Created after setControlPhone, so the signal raised by the previous phone's picture
        // isn't counted.
        QSignalSpy spy(screen, &ControlWindowQOpenGL::sizeHorizenChanged);
        QSize last;
        for (const QVector<int>& p : pictures) {
            screen->renderImageSlot(picture(QSize(p[0], p[1])), 0, p[2]);
            // Empty pictures are dropped before they reach the base widget, so they don't count as
            // the last size.
            if (p[0] > 0)
                last = QSize(p[0], p[1]);
        }
        QString got;
        for (const QList<QVariant>& args : qAsConst(spy))
            got += args.first().toBool() ? QLatin1Char('L') : QLatin1Char('P');
        QCOMPARE(got, emitted);
        QCOMPARE(screen->getFrameSize(), stored);
        QCOMPARE(screen->frameSize(), last); // the base widget is told every size
        screen->stopControl();
    }

    // All 30 pictures are handed over in one go, before the event loop can deliver a tick, so they
    // fall into a single period. The count stops at 21, which shows that the other 9 were dropped.
    void secondaryScreenShowsAtMost21PicturesAPeriod()
    {
        QWidget window;
        auto* screen = new ControlWindowQOpenGL(&window);
        screen->setMulti(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy fps(screen, &ControlWindowQOpenGL::fpsUpdate);
        screen->setControlPhone(Phone::create(1, QStringLiteral("D1"), QStringLiteral("one"), QString(), 1, QRectF()));
        for (int i = 0; i < 30; ++i)
            screen->renderImageSlot(picture(QSize(72, 128)), 0, 0);
        QVERIFY(fps.wait(5000));
        QCOMPARE(fps.first().first().toInt(), 21);
        screen->renderImageSlot(picture(QSize(72, 128)), 0, 0); // the count restarted with the tick
        // A second tick with exactly 1 shows that the limit applies to each period and not to the
        // screen's lifetime.
        QVERIFY(fps.wait(5000));
        QCOMPARE(fps.last().first().toInt(), 1);
        screen->stopControl();
    }

    void hiddenOrMinimisedScreenDropsPictures()
    {
        QWidget window;
        auto* screen = new ControlWindowQOpenGL(&window);
        screen->setControlPhone(Phone::create(1, QStringLiteral("D1"), QStringLiteral("one"), QString(), 1, QRectF()));
        // Nothing here calls show(), so the wait relies on setControlPhone bringing the window up.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide();
        QSignalSpy spy(screen, &ControlWindowQOpenGL::sizeHorizenChanged);
        QSignalSpy fps(screen, &ControlWindowQOpenGL::fpsUpdate);
        // While hidden, the picture leaves no trace: no orientation signal, and a frameSize that
        // is still the invalid default of QSize. The period tick keeps coming and reports 0.
        screen->renderImageSlot(picture(QSize(72, 128)), 0, 0);
        QVERIFY(spy.isEmpty());
        QCOMPARE(screen->frameSize(), QSize(-1, -1));
        QVERIFY(fps.wait(5000));
        QCOMPARE(fps.first().first().toInt(), 0);

        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
        QSignalSpy queued(screen, &ControlWindowQOpenGL::renderImageSig);
        // renderImage normally passes the picture on through renderImageSig. When minimised it
        // stops before that, so nothing is queued that would have to be drawn later.
        screen->renderImage(picture(QSize(72, 128)), 0, 0);
        QVERIFY(queued.isEmpty());
        screen->raiseWindow();
        QTRY_VERIFY(!window.isMinimized());
        screen->stopControl();
    }

    void renderInterfaceWithoutAPhone()
    {
        QWidget window;
        auto* screen = new ControlWindowQOpenGL(&window);
        // The calls go through the base class, as a phone would make them, while the spies listen
        // on the derived object. Releasing without a phone must still emit
        // hasControlPhoneSig(false).
        ControlRender* render = screen;
        QSignalSpy has(screen, &ControlWindowQOpenGL::hasControlPhoneSig);
        QSignalSpy closing(screen, &ControlWindowQOpenGL::closeControlSig);
        QSignalSpy info(screen, &ControlWindowQOpenGL::onPlayInfo);
        QVERIFY(!render->hasControlPhone());
        QCOMPARE(render->controlPhoneId(), QString());
        render->releaseControlPhone();
        QCOMPARE(has.size(), 1);
        QCOMPARE(has.first().first().toBool(), false);
        render->closeControlSig();
        render->onPlayInfo(QStringLiteral("1080p"));
        QCOMPARE(closing.size(), 1);
        QCOMPARE(info.first().first().toString(), QStringLiteral("1080p"));
    }

    void releaseGivesThePhoneBack()
    {
        QWidget window;
        auto* screen = new ControlWindowQOpenGL(&window);
        // The local shared pointer is kept to the end so that the phone outlives the release and
        // its state and reference count can be checked.
        const auto tile = Phone::create(1, QStringLiteral("D1"), QStringLiteral("one"), QString(), 1, QRectF());
        tile->setControlRender(screen);
        screen->setControlPhone(tile);
        tile->setInControl(true);
        QSignalSpy selected(tile.get(), &Phone::selectedChanged);
        // The screen passes the rotation on to the phone it holds, where it can be read back.
        screen->setClockwise(90);
        QCOMPARE(tile->clockwise(), 90);
        screen->stopControl();
        QVERIFY(!screen->hasControlPhone());
        QVERIFY(!tile->isInControl());
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().first().toBool(), false); // "cb_main_selected" is off
        // Only the local pointer may remain. A copy still kept by the screen would make this 2.
        QCOMPARE(tile.use_count(), 1);
    }

    // "wheelOffset" is in thousandths, so 50 gives 0.05. Values outside the limits are clamped and
    // not rejected: steps to 1 to 100, the pause to 0 to 5000 ms and the step size to 0.001 to
    // 0.5. For example 9999 would be 9.999 and becomes 0.5.
    void settingsFile_data()
    {
        QTest::addColumn<QVariantList>("written"); // wheelTimes, wheelDelay, wheelOffset; empty: no file
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<float>("stepSize");
        QTest::newRow("missing file: defaults") << QVariantList() << 14 << 120 << 0.023f;
        QTest::newRow("wheelOffset 50") << QVariantList{14, 120, 50} << 14 << 120 << 0.05f;
        QTest::newRow("too small") << QVariantList{0, -5, 0} << 1 << 0 << 0.001f;
        QTest::newRow("too large") << QVariantList{1000000, 999999, 9999} << 100 << 5000 << 0.5f;
    }

    void settingsFile()
    {
        QFETCH(QVariantList, written);
        QFETCH(int, steps);
        QFETCH(int, pauseMs);
        QFETCH(float, stepSize);
        // Removed for each row, because the previous one leaves a file behind and the row for a
        // missing file needs the defaults. The result is ignored, as there may be no file yet.
        QFile::remove(QStringLiteral("setting.ini"));
        if (!written.isEmpty()) {
            // The inner block ends the life of this object, and with it writes the file, before
            // the screen's constructor reads it.
            QSettings ini(QStringLiteral("setting.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("wheelTimes"), written[0]);
            ini.setValue(QStringLiteral("wheelDelay"), written[1]);
            ini.setValue(QStringLiteral("wheelOffset"), written[2]);
        }
        ControlWindowQOpenGL screen(nullptr);
        QCOMPARE(screen.wheelSettings().steps, steps);
        QCOMPARE(screen.wheelSettings().pauseMs, pauseMs);
        QCOMPARE(screen.wheelSettings().stepSize, stepSize);
        // Building the screen also writes "testTimes" back, holding the steps after clamping: 1
        // for a written 0, and 14 when there was no file at all.
        QCOMPARE(QSettings(QStringLiteral("setting.ini"), QSettings::IniFormat).value(QStringLiteral("testTimes")).toInt(), steps);
    }
};

ORV_GL_TEST_MAIN(TestControlScreen)
#include "tst_controlscreen.moc"
