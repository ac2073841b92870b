// Windows placed beside another window, a button or the pointer: on the other side where they do not fit,
// then kept inside the screen's available geometry. Edges: exactly fitting and one pixel past.

#include "screenplacement.h"

#include <QtTest>

namespace {

// The area most rows place into. Its pixels run from 0 to 1919 across and 0 to 1079 down, so a
// window fits when x plus width is at most 1920 and y plus height at most 1080.
const QRect screen(0, 0, 1920, 1080);

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data. QFETCH finds a
// column by its name and type, so a column and the variable fetched from it must be renamed or
// retyped together.
class TestScreenPlacement : public QObject {
    Q_OBJECT

private slots:
    void besideAnchor_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("anchor");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("placed");
        const QRect window(888, 100, 352, 698);
        QTest::newRow("room on the right") << QRect(1240, 200, 300, 500) << window << screen << QPoint(1240, 200);
        QTest::newRow("right side ends at the edge exactly")
            << QRect(1240, 200, 680, 500) << window << screen << QPoint(1240, 200);
        // The window's right edge is 888 + 352 = 1240, and 1240 + 681 = 1921 is one too many. The
        // flip subtracts the wanted width from the anchor's left, giving 207, and leaves y alone.
        QTest::newRow("right side one past the edge: left of the window")
            << QRect(1240, 200, 681, 500) << window << screen << QPoint(888 - 681, 200);
        QTest::newRow("paste tool beside a window at the right edge")
            << QRect(1240, 100, 773, 698) << window << screen << QPoint(888 - 773, 100);
        const QRect nearLeft(600, 100, 352, 698);
        QTest::newRow("left side starts at the edge exactly")
            << QRect(0, 200, 600, 500) << nearLeft << screen << QPoint(0, 200);
        // The flip also works the other way: x = -1 is outside, so the window moves to the
        // anchor's right edge, 600 + 352 = 952.
        QTest::newRow("left side one past the edge: right of the window")
            << QRect(-1, 200, 601, 500) << nearLeft << screen << QPoint(952, 200);
        // The right side would end at 2150, and flipping left gives 100 - 300 = -200. The clamp
        // then works on the flipped position, hence 0 and not 1620.
        QTest::newRow("no room on either side: clamped")
            << QRect(1850, 0, 300, 100) << QRect(100, 0, 1750, 100) << screen << QPoint(0, 0);
        // The two share columns 1850 to 1879, so the window is not beside the anchor horizontally
        // and no flip to 1550 is expected. The clamp alone gives 1920 - 300 = 1620.
        QTest::newRow("overlapping the anchor: only clamped")
            << QRect(1800, 150, 300, 100) << QRect(1850, 100, 30, 40) << screen << QPoint(1620, 150);
        QTest::newRow("below, ends at the bottom exactly")
            << QRect(700, 980, 300, 100) << QRect(700, 900, 30, 80) << screen << QPoint(700, 980);
        // The same rule vertically: 981 + 100 = 1081 does not fit, so the top becomes 900 - 100 =
        // 800.
        QTest::newRow("below, one past the bottom: above")
            << QRect(700, 981, 300, 100) << QRect(700, 900, 30, 81) << screen << QPoint(700, 800);
        QTest::newRow("larger than the screen keeps its top-left inside")
            << QRect(1240, -50, 2000, 1200) << window << screen << QPoint(0, 0);
        // Limits come from the area's own origin: it ends at 1920 + 1280 = 3200, 3000 + 300 is
        // past that, and 2700 - 300 = 2400 is still on this screen.
        QTest::newRow("a second screen right of the first")
            << QRect(3000, 100, 300, 200) << QRect(2700, 100, 300, 500) << QRect(1920, 0, 1280, 1024)
            << QPoint(2400, 100);
        QTest::newRow("a screen less a panel at its top")
            << QRect(100, 10, 300, 200) << QRect(100, 10, 0, 0) << QRect(0, 30, 1920, 1050) << QPoint(100, 30);
    }

    void besideAnchor()
    {
        QFETCH(QRect, wanted);
        QFETCH(QRect, anchor);
        QFETCH(QRect, available);
        QFETCH(QPoint, placed);
        QCOMPARE(placeBeside(wanted, anchor, available), placed);
        // Checks the expected position itself, so a mistyped row cannot pass. Only excess width is
        // excused: a row that is too tall but not too wide would fail here.
        QVERIFY(available.contains(QRect(placed, wanted.size())) || wanted.width() > available.width());
    }

    // A point anchor: a window opened at the pointer goes up or left by its size where it does not fit.
    void atThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("placed");
        const QSize dialog(400, 300);
        QTest::newRow("room below and right") << QPoint(500, 400) << QPoint(500, 400);
        QTest::newRow("fits exactly") << QPoint(1920 - 400, 1080 - 300) << QPoint(1520, 780);
        QTest::newRow("one past the right edge: left of it") << QPoint(1521, 400) << QPoint(1121, 400);
        QTest::newRow("one past the bottom: above it") << QPoint(500, 781) << QPoint(500, 481);
        QTest::newRow("bottom-right corner") << QPoint(1919, 1079) << QPoint(1519, 779);
    }

    void atThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, placed);
        // With an empty anchor at the pointer, flipping moves the window by exactly its own size.
        // At the corner both axes flip: 1919 - 400 = 1519 and 1079 - 300 = 779.
        QCOMPARE(placeBeside(QRect(pointer, QSize(400, 300)), QRect(pointer, QSize(0, 0)), screen), placed);
    }

    void clamped_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("inside") << QRect(100, 100, 300, 40) << QPoint(100, 100);
        QTest::newRow("touching the right and bottom edges") << QRect(1620, 1040, 300, 40) << QPoint(1620, 1040);
        QTest::newRow("one past the right and bottom edges") << QRect(1621, 1041, 300, 40) << QPoint(1620, 1040);
        QTest::newRow("one before the left and top edges") << QRect(-1, -1, 300, 40) << QPoint(0, 0);
        // When both edges cannot fit, the left one wins: x is 0, not 1920 - 2000 = -80.
        QTest::newRow("wider than the screen") << QRect(-10, 100, 2000, 40) << QPoint(0, 100);
    }

    void clamped()
    {
        QFETCH(QRect, wanted);
        QFETCH(QPoint, placed);
        QCOMPARE(clampInside(wanted, screen), placed);
    }

    // A window the client sizes larger than the free area is made as large as the area, frame included.
    void fitted_data()
    {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("fitted");
        const QRect panelled(0, 0, 1366, 738);
        const QSize reminder(378, 741);
        const QSize noFrame(0, 0);
        QTest::newRow("smaller than the area") << reminder << noFrame << screen << reminder;
        QTest::newRow("exactly as tall as the area") << reminder << noFrame << QRect(0, 0, 1280, 741) << reminder;
        QTest::newRow("a pixel taller than the area") << reminder << noFrame << QRect(0, 0, 1280, 740)
                                                      << QSize(378, 740);
        QTest::newRow("a panel's area") << reminder << noFrame << panelled << QSize(378, 738);
        // Only the area's size counts here, not its origin: 741 is cut to 690 although the area
        // starts at y = 30.
        QTest::newRow("the area on a second screen") << reminder << noFrame << QRect(1920, 30, 1280, 690)
                                                     << QSize(378, 690);
        QTest::newRow("a frame that fits exactly") << QSize(378, 700) << QSize(2, 38) << panelled << QSize(378, 700);
        // The result excludes the frame: 701 + 38 = 739 exceeds 738, so the height becomes 738 -
        // 38 = 700. The width, 378 + 2, fits and stays.
        QTest::newRow("a frame a pixel too tall") << QSize(378, 701) << QSize(2, 38) << panelled << QSize(378, 700);
        QTest::newRow("wider and taller: both sides") << QSize(1274, 800) << noFrame << QRect(0, 0, 1024, 600)
                                                      << QSize(1024, 600);
    }

    void fitted()
    {
        QFETCH(QSize, wanted);
        QFETCH(QSize, frame);
        QFETCH(QRect, available);
        QFETCH(QSize, fitted);
        QCOMPARE(fittedSize(wanted, frame, available), fitted);
    }
};

// The tests only calculate with rectangles and sizes, so they run without a GUI application or a
// display.
QTEST_GUILESS_MAIN(TestScreenPlacement)
#include "tst_screenplacement.moc"
