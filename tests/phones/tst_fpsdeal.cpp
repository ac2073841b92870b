// The wall's frame budget: set from the resolution level, spread over the tiles a real wall shows.

#include "fpsdeal.h"
#include "gltestmain.h"
#include "phonepanel.h"

class TestFpsDeal : public QObject {
    Q_OBJECT

private slots:
    void intervals_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("intervalMs");
        QTest::newRow("no tiles: the shortest interval") << 0 << 0 << 480 << 16;
        QTest::newRow("few tiles stay at the shortest") << 0 << 4 << 480 << 16;
        QTest::newRow("24 tiles, low level") << 0 << 24 << 480 << 50;
        QTest::newRow("24 tiles, medium level") << 1 << 24 << 320 << 75;
        QTest::newRow("24 tiles, high level") << 2 << 24 << 160 << 150;
        QTest::newRow("24 tiles, highest level") << 3 << 24 << 120 << 200;
        QTest::newRow("a level above the range is the highest") << 9 << 24 << 120 << 200;
        QTest::newRow("a level below the range is the lowest") << -1 << 24 << 480 << 50;
        QTest::newRow("very many tiles: at most a second") << 3 << 1000 << 120 << 1000;
    }

    void intervals()
    {
        QFETCH(int, level);
        QFETCH(int, tiles);
        QFETCH(int, budget);
        QFETCH(int, intervalMs);
        QCOMPARE(FpsDeal::budgetForLevel(level), budget);
        QCOMPARE(FpsDeal::intervalFor(budget, tiles), intervalMs);
    }

    // Budget and count arrive queued, as the main window connects them; the count is the sending wall's.
    void followsTheWall()
    {
        PhonePanel wall;
        wall.resize(1000, 600);
        wall.show();
        FpsDeal* deal = FpsDeal::instance();
        QObject::connect(&wall, &PhonePanel::ViewItemsCountChanged, deal, &FpsDeal::ViewItemsChanged, Qt::QueuedConnection);
        QMetaObject::invokeMethod(deal, "min_p_changed", Qt::QueuedConnection, Q_ARG(int, 3));
        for (int i = 0; i < 48; ++i)
            wall.addPhone(QStringLiteral("P%1").arg(i), i, QStringLiteral("P%1").arg(i), QString(), i, QRectF(0, 0, 101, 191))->setOnOff(true);
        wall.relayout();
        const int shown = wall.getViewItemsCount();
        QVERIFY(shown > 0);
        QTRY_COMPARE(deal->frameBudget(), 120);
        QTRY_COMPARE(deal->renderIntervalMs(), FpsDeal::intervalFor(120, shown));

        deal->ViewItemsChanged(); // not from a wall: the count stays
        QCOMPARE(deal->renderIntervalMs(), FpsDeal::intervalFor(120, shown));
        deal->min_p_changed(0);
        QCOMPARE(deal->renderIntervalMs(), FpsDeal::intervalFor(480, shown));
    }
};

ORV_GL_TEST_MAIN(TestFpsDeal)
#include "tst_fpsdeal.moc"
