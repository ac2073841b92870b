/*
 * Sends mouse, wheel, keyboard and input method events to a control screen and compares what the
 * test phones record in their journals. One fixture is built in initTestCase and shared: the
 * screen holds phone 0, phones 1 and 2 stream and are selected, and the fourth device gets no
 * stream at first. Input arrives asynchronously, so tests poll for expected entries, and
 * drainStreams sends a marker behind everything else so that a missing entry can be taken as never
 * sent. init resets the sync options and the journals before each test and row, while a test that
 * alters the window, the rotation or the held phone restores it itself.
 */
#include "controlfixture.h"

#include "options.h"
#include "settingkeys.h"

#include "gltestmain.h"

#include <QClipboard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>

namespace {

constexpr int wheelOffset = 50; // thousandths of the picture height, written to "setting.ini"

// Both options are written on each call, so no test inherits half a setting from an earlier one.
void setSync(bool mouse, bool key)
{
    BoolOption(SettingKey::same_mouse, false).set(mouse);
    BoolOption(SettingKey::same_key, false).set(key);
}

// sendEvent delivers straight to the widget and returns after it has handled the event, so the
// caller can check the swiping state at once. Only the vertical angle delta is filled in; the
// pixel delta stays null, as with an ordinary mouse wheel, where one notch is 120.
void sendWheel(QWidget* screen, QPoint at, int delta)
{
    QWheelEvent event(at, screen->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(screen, &event);
}

} // namespace

class TestControlInput : public QObject {
    Q_OBJECT
    QTemporaryDir workDir;
    // Entries at the same index in phoneIds and deviceIds belong to the same phone. The tests
    // address phones by that index, counted from 0.
    std::unique_ptr<ControlFixture> fx;

    PhoneFarm& phones() { return fx->f.service.phones(); }
    ControlWindowQOpenGL* screen() { return fx->screen; }

    // The wall's heartbeat reaches the phones as key releases of code 0: left out.
    QList<PhoneInput> inputs(int phone, const QString& kind)
    {
        QList<PhoneInput> found = phones().journal(fx->phoneIds[phone], kind);
        // The comparison covers the whole list, so only {2, 0} is dropped. A real release such as
        // {2, 30} stays.
        found.erase(std::remove_if(found.begin(), found.end(), [](const PhoneInput& input) {
                        return input.kind == QLatin1String("key") && input.values == QVariantList{2, 0};
                    }), found.end());
        return found;
    }

    // Touches of one action (0 down, 1 up, 2 move) a phone received.
    QList<PhoneInput> touches(int phone, int action)
    {
        // A touch's values begin with the action, then x, then y, which is why the tests below
        // read index 1 and index 2 for the position.
        QList<PhoneInput> found;
        for (const PhoneInput& touch : inputs(phone, QStringLiteral("touch")))
            if (touch.values.value(0).toInt() == action)
                found << touch;
        return found;
    }

    void clearJournals()
    {
        for (const QString& id : qAsConst(fx->phoneIds))
            phones().clearJournal(id);
    }

    // Reads through the held phone, so it may be called only while the screen holds one.
    QSize streamSize() { return screen()->controlPhone()->stream()->size(); }

    // Which phones (1-based, as a string "12") received a touch-down.
    QString pressedPhones()
    {
        // Downs on the phones at index 0 and 2 give "13". With none pressed the result is an empty
        // string, which compares equal to a null QString.
        QString got;
        for (int i = 0; i < fx->phoneIds.size(); ++i)
            if (!touches(i, 0).isEmpty())
                got += QString::number(i + 1);
        return got;
    }

    // Once a marker sent after everything else reached every streaming phone, all sent before it has arrived.
    void drainStreams()
    {
        const QString marker = QStringLiteral("location");
        for (int i = 0; i < fx->phoneIds.size(); ++i) {
            if (const std::shared_ptr<Phone> tile = fx->streamingTile(fx->deviceIds[i])) {
                // Counted before the marker goes out, because earlier markers may still be in the
                // journal. Only growth shows that this one arrived. A timeout returns from this
                // helper alone: the test is marked as failed, but the caller runs on.
                const int before = inputs(i, marker).size();
                tile->control_pos(1, 2);
                QTRY_VERIFY_WITH_TIMEOUT(inputs(i, marker).size() > before, 5000);
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(workDir.isValid());
        QVERIFY(QDir::setCurrent(workDir.path()));
        // The temporary QSettings writes its file when it is destroyed at the end of this
        // statement. That must happen before the fixture is built, as its screen picks up the
        // value, and after the change of directory, as the path is relative.
        QSettings(QStringLiteral("setting.ini"), QSettings::IniFormat).setValue(QStringLiteral("wheelOffset"), wheelOffset);
        // Three phones; the fourth device is checked only by the target rule's test.
        fx = std::make_unique<ControlFixture>(4, 30);
        CONTROL_FIXTURE_READY(*fx);
        // Index 0 is left out because it is taken under control below, and index 3 because it must
        // stay without a stream until the target rule's test.
        for (int i = 1; i < 3; ++i) {
            STREAM_DEVICE(*fx, fx->deviceIds[i]);
            fx->select(fx->deviceIds[i]);
            QTRY_VERIFY_WITH_TIMEOUT(fx->f.views.device(fx->deviceIds[i])->isSelected(), 10000);
        }
        TAKE_CONTROL(*fx, fx->deviceIds[0]);
        QVERIFY(QTest::qWaitForWindowExposed(&fx->window));
        QTRY_VERIFY_WITH_TIMEOUT(screen()->getFrameSize().isValid(), 10000);
        // 50 thousandths from the file, which also proves that the file was read and not the
        // default used.
        QCOMPARE(screen()->wheelSettings().stepSize, 0.05f);
    }

    // Takes the fixture down here, while the application object still exists, instead of leaving
    // it to the test object's destructor.
    void cleanupTestCase() { fx.reset(); }

    // The order matters: a running swipe has to end and the stream size has to settle before the
    // drain, and the journals are cleared last. Clearing before the drain would let late touches,
    // and the markers themselves, fall into the next test.
    void init()
    {
        setSync(false, false);
        QTRY_VERIFY_WITH_TIMEOUT(!screen()->isWheelSwiping(), 5000);
        // A tile handed over switches to the control level: touches scale to the stream's size once it settled.
        QTRY_COMPARE_WITH_TIMEOUT(streamSize(), QSize(720, 1280), 10000);
        drainStreams();
        clearJournals();
    }

    // "at" is in widget pixels and "expected" is a fraction of the picture. In the 360 x 640
    // window (90, 160) is a quarter of each side, hence 0.25 and 0.25; turned by 90 degrees the
    // second becomes 1 - 0.25 = 0.75.
    void pressesLandOnThePicture_data()
    {
        QTest::addColumn<int>("clockwise");
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("sameMouse");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QPointF>("expected");
        QTest::newRow("plain") << 0 << false << false << QPoint(90, 160) << QPointF(0.25, 0.25);
        // With same_mouse on, the expected fractions lie on a grid of 1/256: 181 / 360 is about
        // 0.503 and becomes 128/256, and 639 / 640 is about 0.998 and becomes 255/256.
        QTest::newRow("snapped with same_mouse") << 0 << false << true << QPoint(181, 639) << QPointF(0.5, 0.99609375);
        QTest::newRow("turned 90 degrees") << 90 << false << false << QPoint(90, 160) << QPointF(0.25, 0.75);
        // A 720 x 1280 picture fitted to a height of 1000 is 562 wide, which leaves (1920 - 562) /
        // 2 = 679 on the left. A press at x = 679 is therefore the picture's left edge, fraction
        // 0.
        QTest::newRow("maximised, letterboxed: the left bar is off") << 0 << true << false << QPoint(679, 500)
                                                                     << QPointF(0, 0.5);
    }

    void pressesLandOnThePicture()
    {
        QFETCH(int, clockwise);
        QFETCH(bool, maximised);
        QFETCH(bool, sameMouse);
        QFETCH(QPoint, at);
        QFETCH(QPointF, expected);
        setSync(sameMouse, false);
        if (maximised) {
            // Without a window manager only a window maximised before it is shown stays so.
            fx->window.hide();
            fx->window.resize(1920, 1000);
            fx->window.setWindowState(Qt::WindowMaximized);
            fx->window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&fx->window));
            QTRY_COMPARE(screen()->size(), QSize(1920, 1000));
            QVERIFY(fx->window.isMaximized());
            QCOMPARE(screen()->getFrameSize(), QSize(720, 1280)); // drawn 562 wide, behind a bar of 679
        }
        if (clockwise != 0) {
            screen()->setClockwise(clockwise);
            // The turned picture reaches the screen later than the call, so the press waits until
            // the frame is wider than high. A press before that would be mapped with the old
            // orientation.
            QTRY_VERIFY_WITH_TIMEOUT(screen()->getFrameSize().width() > screen()->getFrameSize().height(), 10000);
        }
        QTest::mouseClick(screen(), Qt::LeftButton, Qt::NoModifier, at);
        // The release is the last event of the click, so once it is in the journal the press is
        // there too and can be read without another wait.
        QTRY_COMPARE_WITH_TIMEOUT(touches(0, 1).size(), 1, 5000);
        const QSize size = streamSize();
        const QList<PhoneInput> down = touches(0, 0);
        QCOMPARE(down.size(), 1);
        // The position is cut off, not rounded, and computed in float. For a width of 720 and 0.25
        // this gives 180, for a height of 1280 and 0.99609375 it gives 1275.
        QCOMPARE(down[0].values.value(1).toInt(), int(size.width() * float(expected.x())));
        QCOMPARE(down[0].values.value(2).toInt(), int(size.height() * float(expected.y())));
        if (maximised) {
            fx->window.hide();
            fx->window.setWindowState(Qt::WindowNoState);
            fx->window.show();
        }
        // The window is shared, so it goes back to 360 x 640 and upright here. The coordinates in
        // the later tests are chosen for that size.
        fx->window.resize(360, 640);
        screen()->setClockwise(0);
        QTRY_VERIFY_WITH_TIMEOUT(screen()->getFrameSize().width() < screen()->getFrameSize().height(), 10000);
        QTRY_COMPARE(screen()->size(), QSize(360, 640));
    }

    void rightClickReleasesThenGoesBack()
    {
        QSignalSpy back(screen(), &ControlWindowQOpenGL::returnSig);
        QTest::mouseClick(screen(), Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
        // QTest hands mouse events directly to the widget, so the context menu event that a window
        // system would add to a right click is sent by hand.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(50, 50));
        QApplication::sendEvent(screen(), &menu);
        QTRY_COMPARE_WITH_TIMEOUT(touches(0, 1).size(), 1, 5000);
        // A right click reaches the phone as a touch release without a touch-down, so nothing is
        // pressed there.
        QVERIFY(touches(0, 0).isEmpty());
        QVERIFY(!back.isEmpty());
    }

    // Entries of kind "key" are pairs of action and code, with 1 for press and 2 for release.
    // Entries of kind "text" hold just the string, and a release adds none.
    void keysAndText_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QList<QVariantList>>("expected");
        QTest::newRow("a: key press and release") << int(Qt::Key_A) << "a" << "key"
                                                  << QList<QVariantList>{{1, 30}, {2, 30}};
        QTest::newRow("1: its text on press only") << int(Qt::Key_1) << "1" << "text" << QList<QVariantList>{{"1"}};
        QTest::newRow("Shift: a key") << int(Qt::Key_Shift) << "" << "key" << QList<QVariantList>{{1, 42}, {2, 42}};
        QTest::newRow("Control: empty text") << int(Qt::Key_Control) << "" << "text" << QList<QVariantList>{{""}};
    }

    void keysAndText()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QList<QVariantList>, expected);
        screen()->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QKeyEvent repeated(QEvent::KeyPress, key, Qt::NoModifier, text, true);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(screen(), &press);
        // If the repeat went through, the list for the A key would be {1, 30}, {1, 30}, {2, 30}
        // and would not match.
        QApplication::sendEvent(screen(), &repeated); // auto-repeat dropped
        QApplication::sendEvent(screen(), &release);
        // A lambda, so that each round of the polling below reads the journal again.
        const auto values = [this, &kind] {
            QList<QVariantList> got;
            for (const PhoneInput& input : inputs(0, kind))
                got << input.values;
            return got;
        };
        QTRY_COMPARE_WITH_TIMEOUT(values(), expected, 5000);
        QVERIFY(inputs(1, kind).isEmpty()); // "same_key" off
    }

    // The click comes first because its position becomes the cursor rectangle that places the
    // candidate window: a click at (30, 40) gives a 1 x 1 rectangle there. Composing text emits
    // inputTxt with an empty string, and only the commit carries the characters, so "ni" itself is
    // not sent.
    void inputMethodTextAndCandidatePlace()
    {
        QSignalSpy typed(screen(), &ControlWindowQOpenGL::inputTxt);
        QTest::mouseClick(screen(), Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
        QInputMethodEvent preedit(QStringLiteral("ni"), {});
        QApplication::sendEvent(screen(), &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("你好"));
        QApplication::sendEvent(screen(), &commit);
        QCOMPARE(typed.size(), 2);
        QCOMPARE(typed[0].first().toString(), QString());
        QCOMPARE(typed[1].first().toString(), QStringLiteral("你好"));
        QCOMPARE(screen()->inputMethodQuery(Qt::ImCursorRectangle).toRect(), QRect(30, 40, 1, 1));
        QVERIFY(!screen()->inputMethodQuery(Qt::ImFont).isValid());
    }

    void ctrlVPastesWithSameMouseOnly()
    {
        // same_key stays off, so whatever the other phones receive must come from the paste, which
        // follows same_mouse.
        setSync(true, false);
        QApplication::clipboard()->setText(QStringLiteral("粘贴 text"));
        screen()->setFocus();
        // With a modifier given, keyClick also sends the press and release of Control around the
        // V.
        QTest::keyClick(screen(), Qt::Key_V, Qt::ControlModifier);
        const QString pasted = QStringLiteral("粘贴 text");
        const auto texts = [this](int phone) {
            QStringList got;
            for (const PhoneInput& input : inputs(phone, QStringLiteral("text")))
                got << input.values.value(0).toString();
            return got;
        };
        // Control itself goes out as an empty text, to the held phone only.
        QTRY_COMPARE_WITH_TIMEOUT(texts(0), (QStringList{QString(), pasted}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(texts(1), QStringList{pasted}, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(texts(2), QStringList{pasted}, 5000);
        // No key goes out: the phones never saw V pressed, so its release stays here too.
        const auto keys = [this] {
            QList<QVariantList> got;
            for (const PhoneInput& input : inputs(0, QStringLiteral("key")))
                got << input.values;
            return got;
        };
        // A comparison with an empty list would pass at once if the keys were merely late, so the
        // streams are drained before it.
        drainStreams();
        QCOMPARE(keys(), QList<QVariantList>{});
        QVERIFY(inputs(1, QStringLiteral("key")).isEmpty());
        // The next V is a key of its own again.
        QTest::keyClick(screen(), Qt::Key_V);
        QTRY_COMPARE_WITH_TIMEOUT(keys(), (QList<QVariantList>{{1, 47}, {2, 47}}), 5000);
    }

    // The steps run in order on the shared fixture and each builds on the state the one before it
    // left, so they can't be reordered or run singly. A step changes one condition, clicks once
    // and compares which phones saw the touch-down.
    void targetRuleOverThreePhones()
    {
        Device::DeviceManager& registry = *fx->f.views.registry;
        // setUp brings about the condition, and pressed uses the format of pressedPhones, where
        // "12" means the first two phones.
        struct Step {
            const char* name;
            std::function<void()> setUp;
            QString pressed;
        };
        // A new tile announces itself unselected to its row: rows are selected once their tiles exist.
        const auto select = [&](const QString& id) {
            fx->select(id);
            QTRY_VERIFY_WITH_TIMEOUT(fx->f.views.device(id)->isSelected(), 10000);
        };
        const QString third = fx->deviceIds[2];
        const QString fourth = fx->deviceIds[3];
        const QString connectInfo = QStringLiteral("/api/davezaziv/getPhoneConnectInfo");
        const std::vector<Step> steps{
            {"sync off: the held phone", [] { setSync(false, true); }, QStringLiteral("1")},
            {"sync on: every checked phone", [] { setSync(true, false); }, QStringLiteral("123")},
            {"unchecked", [&] {
                 // Waits for both the unchecked state and the phone's removal from the registry,
                 // since clicking before then could still find it as a target.
                 fx->check(third, false);
                 QTRY_VERIFY_WITH_TIMEOUT(!fx->f.views.device(third)->isChecked() && !registry.getPhone(third), 30000);
             }, QStringLiteral("12")},
            {"checked, online, without a tile", [&] {
                 STREAM_DEVICE(*fx, third);
                 select(third);
                 fx->f.views.panel.removePhone(third);
             }, QStringLiteral("12")},
            {"checked but offline (its stream never started)", [&] {
                 // The fault must be in place before the device is checked, so that fetching the
                 // connection data fails and no stream starts. The device then has a phone in the
                 // registry and is checked and selected, yet offline.
                 fx->f.service.setFault(connectInfo, TestService::Fault::Fail500);
                 fx->check(fourth, true);
                 QTRY_VERIFY_WITH_TIMEOUT(registry.getPhone(fourth) && fx->f.views.device(fourth)->isChecked(), 30000);
                 select(fourth);
                 QVERIFY(fx->f.views.device(fourth)->isOffline());
             }, QStringLiteral("12")},
            {"no phone held", [&] { screen()->releaseControlPhone(); }, QString()},
        };
        for (const Step& step : steps) {
            step.setUp();
            clearJournals();
            QTest::mouseClick(screen(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
            // Without a held phone no touch will come, so there is nothing to wait for. In the
            // other steps phone 1 is always a target, and the drain below covers the rest.
            if (!step.pressed.isEmpty())
                QTRY_COMPARE_WITH_TIMEOUT(touches(0, 1).size(), 1, 5000);
            drainStreams();
            QVERIFY2(pressedPhones() == step.pressed, qPrintable(QStringLiteral("%1: %2").arg(step.name, pressedPhones())));
        }
        // Removes the fault and takes phone 0 again, because the later tests expect a held phone
        // and a working service.
        fx->f.service.setFault(connectInfo, TestService::Fault::None);
        TAKE_CONTROL(*fx, fx->deviceIds[0]);
    }

    // Only the sign of the delta counts: 60, 120 and 240 all make one swipe. The finger moves down
    // for a positive delta and up for a negative one.
    void wheelSwipes_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("direction"); // of the finger: 1 down, -1 up, 0 no swipe
        QTest::newRow("a notch forward drags down") << 120 << 1;
        QTest::newRow("a notch back drags up") << -120 << -1;
        QTest::newRow("a small forward turn still drags down") << 60 << 1;
        QTest::newRow("two notches as one") << 240 << 1;
        QTest::newRow("no turn") << 0 << 0;
    }

    void wheelSwipes()
    {
        QFETCH(int, delta);
        QFETCH(int, direction);
        sendWheel(screen(), QPoint(180, 320), delta);
        if (direction == 0) {
            // The event has been handled when sendWheel returns, so a swipe would already be
            // running here. The drain then confirms that no touch was sent.
            QVERIFY(!screen()->isWheelSwiping());
            drainStreams();
            QVERIFY(inputs(0, QStringLiteral("touch")).isEmpty());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(touches(0, 1).size(), 1, 5000);
        const int height = streamSize().height();
        const int startY = touches(0, 0).value(0).values.value(2).toInt();
        const QList<PhoneInput> moves = touches(0, 2);
        QVERIFY(!moves.isEmpty());
        // The first step goes one "wheelOffset" of the picture height.
        const int firstStep = moves[0].values.value(2).toInt() - startY;
        // At a height of 1280 the first step is 1280 * 50 / 1000 = 64 px, or -64 when the finger
        // goes up. One pixel is allowed because both positions are cut to whole numbers.
        QVERIFY2(qAbs(firstStep - direction * height * wheelOffset / 1000) <= 1, qPrintable(QString::number(firstStep)));
        // Multiplying by the direction makes one test serve both ways: each move must go strictly
        // further than the last.
        for (int i = 1; i < moves.size(); ++i)
            QVERIFY((moves[i].values.value(2).toInt() - moves[i - 1].values.value(2).toInt()) * direction > 0);
    }

    void turnsAndMovesDuringASwipeAreDropped()
    {
        // This swipe has to be running before the rest is sent, hence the wait for
        // isWheelSwiping() below. The second wheel turn and the mouse move fall inside it and must
        // vanish, while the press and the later release still go through.
        sendWheel(screen(), QPoint(180, 320), 120);
        QTRY_VERIFY_WITH_TIMEOUT(screen()->isWheelSwiping(), 5000);
        sendWheel(screen(), QPoint(100, 100), -120);
        QTest::mousePress(screen(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTest::mouseMove(screen(), QPoint(40, 40));
        QTRY_VERIFY_WITH_TIMEOUT(!screen()->isWheelSwiping(), 5000);
        QTest::mouseRelease(screen(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
        QTRY_COMPARE_WITH_TIMEOUT(touches(0, 1).size(), 2, 5000); // the swipe's and the click's
        QCOMPARE(touches(0, 0).size(), 2);
        // The first touch-down is the swipe's, at 180 of 360 px, so at half the width. A mouse
        // move let through would carry an x near the left edge instead.
        for (const PhoneInput& move : touches(0, 2))
            QVERIFY(move.values.value(1).toInt() == touches(0, 0).first().values.value(1).toInt()); // swipe only
    }
};

ORV_GL_TEST_MAIN(TestControlInput)
#include "tst_controlinput.moc"
