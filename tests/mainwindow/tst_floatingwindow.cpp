// The floating tool strip on its own under Xvfb: each button sends its name, "Close" its own signal; only the
// handle drags; the wheel is handed on. The placement rules of the strip beside a tile and of the count badge
// beside the pointer, as tables; how the strip looks.

#include "floatingwindow.h"
#include "mouse.h"
#include "stripfollow.h"
#include "visualcheck.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

// Drives a FloatingWindow with synthesised input and reads back its signals, position and flags.
// Each test that needs a strip builds its own on the stack and shows it through showAt before any
// input, so the tests share no state and can run in any order. The dragging rows name the part to
// press, and partOf turns that name into a child widget. The two placement tables need no window:
// they pass fixed sizes to placeStripAtTile and placeBadgeAtPointer and compare the resulting
// corner.
class TestFloatingWindow : public QObject {
    Q_OBJECT

    static void showAt(FloatingWindow& strip, QPoint place)
    {
        strip.move(place);
        strip.show();
        // The place is compared only after exposure, and with retries, because the window system
        // may apply the move late. A check that fails here leaves only this helper; the calling
        // test runs on, though it is recorded as failed.
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        QTRY_COMPARE(strip.pos(), place);
    }

    static QWidget* partOf(FloatingWindow& strip, const QString& what)
    {
        // The handle is found by type alone, as the first QLabel in the strip. Any other word is
        // taken as a button's object name, and an unknown one yields null, which dragging() would
        // dereference.
        if (what == QLatin1String("handle"))
            return strip.findChild<QLabel*>();
        if (what == QLatin1String("frame"))
            return strip.findChild<QWidget*>(QStringLiteral("m_frame"));
        return strip.findChild<QPushButton*>(what);
    }

private slots:
    void buttonsSendTheirNames()
    {
        FloatingWindow strip(nullptr);
        showAt(strip, QPoint(300, 300));
        // Both spies must exist before the first click, as they record only what is emitted after
        // their construction.
        QSignalSpy clicked(&strip, &FloatingWindow::buttonClicked);
        QSignalSpy closed(&strip, &FloatingWindow::closeSig);
        const QList<QPushButton*> buttons = strip.findChildren<QPushButton*>();
        QStringList order;
        for (QPushButton* button : buttons) {
            QVERIFY(!button->icon().isNull());
            QCOMPARE(button->iconSize(), QSize(25, 25));
            order << button->objectName();
            QTest::mouseClick(button, Qt::LeftButton);
        }
        const QStringList named{"Task", "Home", "Return", "Control", "Paste", "Install"};
        // findChildren returns the buttons in child order, so this pins their sequence as well as
        // their names.
        QCOMPARE(order, named + QStringList{"Close"});
        QStringList sent;
        for (const QList<QVariant>& emission : clicked)
            sent << emission.at(0).toString();
        // Seven buttons were clicked but six names are expected: "Close" must not also come
        // through buttonClicked.
        QCOMPARE(sent, named);
        QCOMPARE(closed.count(), 1);
    }

    void dragging_data()
    {
        QTest::addColumn<QString>("pressedOn");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("drags");
        QTest::newRow("the handle with the left button") << "handle" << int(Qt::LeftButton) << true;
        QTest::newRow("the handle with the right button") << "handle" << int(Qt::RightButton) << false;
        QTest::newRow("a button") << "Home" << int(Qt::LeftButton) << false;
        QTest::newRow("the frame beside the buttons") << "frame" << int(Qt::LeftButton) << false;
    }

    // The moves go where the press went, as under a pointer grab.
    void dragging()
    {
        QFETCH(QString, pressedOn);
        QFETCH(int, button);
        QFETCH(bool, drags);
        FloatingWindow strip(nullptr);
        const QPoint start(300, 300);
        showAt(strip, start);
        QWidget* target = partOf(strip, pressedOn);
        // The frame is pressed close to its corner to stay beside the buttons; the other parts are
        // pressed at their centre.
        const QPoint local = pressedOn == QLatin1String("frame") ? QPoint(1, 1) : target->rect().center();
        const QPoint global = target->mapToGlobal(local);
        const auto held = Qt::MouseButton(button);
        sendMouse(target, QEvent::MouseButtonPress, local, global, held, held);
        // Both offsets count from the press, not from the previous move: the strip ends at (370,
        // 340), not (390, 345). The local position ignores that a dragged strip has moved
        // meanwhile, so only the global one stays true.
        for (const QPoint by : {QPoint(20, 5), QPoint(70, 40)})
            sendMouse(target, QEvent::MouseMove, local + by, global + by, Qt::NoButton, held);
        sendMouse(target, QEvent::MouseButtonRelease, local + QPoint(70, 40), global + QPoint(70, 40), held,
                  Qt::NoButton);
        QTRY_COMPARE(strip.pos(), drags ? start + QPoint(70, 40) : start);

        // After the release, moves with the button held (pressed elsewhere) drag nothing.
        sendMouse(target, QEvent::MouseMove, local, global + QPoint(120, 80), Qt::NoButton, Qt::LeftButton);
        // A drag that outlived the release would have put the strip at (420, 380).
        QCOMPARE(strip.pos(), drags ? start + QPoint(70, 40) : start);
    }

    void wheelIsHandedOn()
    {
        FloatingWindow strip(nullptr);
        showAt(strip, QPoint(300, 300));
        int turned = 0;
        // The event is read inside the slot, while it is still alive. The deltas are summed, so a
        // turn handed on twice would give -240.
        connect(&strip, &FloatingWindow::wheelEventSig, this,
                [&turned](QWheelEvent* event) { turned += event->angleDelta().y(); });
        QWheelEvent turn(QPointF(10, 10), QPointF(strip.mapToGlobal(QPoint(10, 10))), QPoint(), QPoint(0, -120),
                         Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&strip, &turn);
        QCOMPARE(turned, -120);
    }

    void stripBesideATile_data()
    {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<QPoint>("placed");
        // A desktop of 1920 x 1080, a strip of 300 x 40.
        QTest::newRow("room: at the corner") << QPoint(400, 500) << QPoint(400, 500);
        // 1800 + 300 passes 1920, so x is pulled back to 1620; y is left alone, as each axis is
        // limited separately.
        QTest::newRow("near the right edge") << QPoint(1800, 500) << QPoint(1920 - 300, 500);
        QTest::newRow("near the bottom edge") << QPoint(400, 1070) << QPoint(400, 1080 - 40);
        QTest::newRow("past both edges") << QPoint(2500, 1500) << QPoint(1920 - 300, 1080 - 40);
        QTest::newRow("negative x") << QPoint(-50, 500) << QPoint(0, 500);
        QTest::newRow("negative both") << QPoint(-400, -30) << QPoint(0, 0);
        // 1620 + 300 = 1920 and 1040 + 40 = 1080: touching the edge still counts as fitting.
        QTest::newRow("on the edge exactly") << QPoint(1620, 1040) << QPoint(1620, 1040);
    }

    void stripBesideATile()
    {
        QFETCH(QPoint, corner);
        QFETCH(QPoint, placed);
        QCOMPARE(placeStripAtTile(corner, QSize(300, 40), QRect(0, 0, 1920, 1080)), placed);
    }

    void badgeBesideThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("placed");
        // A wall of 800 x 600, a badge of 56 x 24.
        QTest::newRow("15 right of and 10 below the pointer") << QPoint(100, 200) << QPoint(115, 210);
        // 790 + 15 = 805 leaves no room for 56, so x becomes 744, while y keeps its offset of 10.
        QTest::newRow("at the right edge") << QPoint(790, 200) << QPoint(800 - 56, 210);
        QTest::newRow("at the bottom edge") << QPoint(100, 595) << QPoint(115, 600 - 24);
        QTest::newRow("in the bottom right corner") << QPoint(799, 599) << QPoint(800 - 56, 600 - 24);
        // 729 + 15 + 56 = 800 and 566 + 10 + 24 = 600, the last pointer position that needs no
        // pulling back.
        QTest::newRow("just fits") << QPoint(729, 566) << QPoint(744, 576);
        QTest::newRow("top left corner") << QPoint(0, 0) << QPoint(15, 10);
    }

    void badgeBesideThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, placed);
        QCOMPARE(placeBadgeAtPointer(pointer, QSize(56, 24), QSize(800, 600)), placed);
    }

    void looksRight()
    {
        FloatingWindow strip(nullptr);
        showAt(strip, QPoint(300, 300));
        // An exact comparison: one additional window flag fails it too.
        QCOMPARE(strip.windowFlags(), Qt::CoverWindow | Qt::FramelessWindowHint);
        QVERIFY(strip.height() >= 25 + 2 * 3);
        // The picture is kept before the check of the looks, which may end the test early.
        visualcheck::keepPicture(&strip, QStringLiteral("floatingwindow"));
        VERIFY_LOOKS_RIGHT(&strip);
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TestFloatingWindow)
#include "tst_floatingwindow.moc"
