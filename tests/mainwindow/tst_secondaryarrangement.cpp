// Where the arrangement puts the secondary control windows, and their frame-rate level by count.

#include "secondaryarrangement.h"

#include <QtTest>

namespace {

using Windows = QVector<SecondaryWindowState>;
using Placed = QVector<QPair<int, QPoint>>;

// The expected positions follow from this size: on a 1920 px wide screen five windows fit side by
// side (5 x 352 = 1760), and 1080 px of height has no room for a second row (2 x 698 = 1396).
const QSize windowSize(352, 698);

// `count` windows of the usual size, never arranged, with the order numbers 1, 2, ...
Windows fresh(int count)
{
    Windows windows;
    for (int i = 0; i < count; ++i)
        windows.append({i + 1, windowSize, false, 0});
    return windows;
}

// Each window in the order of placement at the given positions.
Placed inOrder(const QVector<QPoint>& positions)
{
    // The index is both the turn and the window's place in the input, so this suits only rows
    // whose windows are placed in the order given.
    Placed placed;
    for (int i = 0; i < positions.size(); ++i)
        placed.append({i, positions.at(i)});
    return placed;
}

} // namespace

// Needed so that a vector of these states can be a test data column.
Q_DECLARE_METATYPE(SecondaryWindowState)

class TestSecondaryArrangement : public QObject {
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<Windows>("windows");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<Placed>("placed");
        const QSize fullHd(1920, 1080);
        // A sixth window beside the fifth would end at 2112, past 1920, so the remaining three are
        // stacked from the last one in steps of 40 px: 1408 + 40 = 1448, and so on.
        QTest::newRow("tile eight: a row of five, three stacked")
            << fresh(8) << 1 << fullHd
            << inOrder({{0, 0}, {352, 0}, {704, 0}, {1056, 0}, {1408, 0}, {1448, 0}, {1488, 0}, {1528, 0}});
        QTest::newRow("tile on a tall screen: a second row, then stacking")
            << fresh(5) << 1 << QSize(800, 1500) << inOrder({{0, 0}, {352, 0}, {0, 698}, {352, 698}, {392, 698}});
        QTest::newRow("stack three") << fresh(3) << 2 << fullHd << inOrder({{0, 0}, {40, 0}, {80, 0}});
        // The seventh window ends at 240 + 352 = 592. The eighth would end at 632, so its x is
        // held at 600 - 352 = 248 and it moves down 40 px instead.
        QTest::newRow("stack eight on 600 px: down the right edge")
            << fresh(8) << 2 << QSize(600, 1080)
            << inOrder({{0, 0}, {40, 0}, {80, 0}, {120, 0}, {160, 0}, {200, 0}, {240, 0}, {248, 40}});
        Windows dragged = fresh(3);
        for (SecondaryWindowState& window : dragged)
            window.arranged = true;
        // A top other than 0 on an arranged window marks it as dragged. In mode 6 it is skipped
        // without using up a step, so window 2 takes x = 40.
        dragged[1].top = 300;
        QTest::newRow("join: the dragged window keeps its place")
            << dragged << 6 << fullHd << Placed{{0, {0, 0}}, {2, {40, 0}}};
        Windows moved = dragged;
        moved[1].arranged = false;
        QTest::newRow("join: a window not yet arranged joins wherever it is")
            << moved << 6 << fullHd << inOrder({{0, 0}, {40, 0}, {80, 0}});
        QTest::newRow("tile: dragged windows are placed again") << dragged << 1 << fullHd
                                                                << inOrder({{0, 0}, {352, 0}, {704, 0}});
        Windows shuffled{{3, windowSize, false, 0}, {1, windowSize, false, 0}, {2, windowSize, false, 0},
                         {1, windowSize, false, 0}};
        // The order numbers are 3, 1, 2, 1: the windows at indexes 1 and 3 tie and keep their
        // input order, then come index 2 and index 0.
        QTest::newRow("order numbers first, ties as given")
            << shuffled << 2 << fullHd << Placed{{1, {0, 0}}, {3, {40, 0}}, {2, {80, 0}}, {0, {120, 0}}};
        for (int mode : {0, 3, 4, 5, 7})
            QTest::addRow("mode %d places nothing", mode) << fresh(3) << mode << fullHd << Placed();
    }

    void placement()
    {
        QFETCH(Windows, windows);
        QFETCH(int, mode);
        QFETCH(QSize, screen);
        QFETCH(Placed, placed);
        Placed got;
        for (const SecondaryPlacement& placement : placeSecondaryWindows(windows, mode, screen))
            got.append({placement.index, placement.position});
        // Compares the sequence as well as the positions, so a right set of places in the wrong
        // order fails.
        QCOMPARE(got, placed);
    }

    void level_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("level");
        // Indexed by the number of open windows; the level is half of it, rounded down, so 7 gives
        // 3 and both 8 and 9 give 4.
        const int levels[] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4};
        for (int open = 0; open < int(std::size(levels)); ++open)
            QTest::addRow("%d open", open) << open << levels[open];
    }

    void level()
    {
        QFETCH(int, open);
        QFETCH(int, level);
        QCOMPARE(secondaryLevel(open), level);
    }
};

// No application object is created, so the functions tested here must stay free of widgets and
// screens; the screen size is passed in as a value.
QTEST_APPLESS_MAIN(TestSecondaryArrangement)
#include "tst_secondaryarrangement.moc"
