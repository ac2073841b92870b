#include "pgraphicsview.h"
#include "plistitem.h"
#include "viewmouse.h"

#include <QElapsedTimer>
#include <QGraphicsEllipseItem>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr qreal rowHeight = 36;

// A 300 x 400 view with `count` rows stacked from y = 10.
struct Rows {
    PGraphicsView view{QSize(300, 400), nullptr};
    std::vector<std::unique_ptr<PListItem>> rows;

    explicit Rows(int count)
    {
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (int i = 0; i < count; ++i) {
            PItemData data;
            data.id = QStringLiteral("VM%1").arg(i);
            rows.push_back(std::make_unique<PListItem>(data, 2, 10 + rowHeight * i, 250, rowHeight));
            view.addItem(rows.back().get());
        }
    }

    // A viewport point on row i, over its name (clear of the check box).
    QPoint onRow(int i, qreal x = 150) const { return view.mapFromScene(QPointF(x, 10 + rowHeight * i + 18)); }

    QList<int> selected() const
    {
        QList<int> indexes;
        for (int i = 0; i < int(rows.size()); ++i) {
            if (rows[i]->isSelected())
                indexes << i;
        }
        return indexes;
    }

    void select(const QList<int>& indexes)
    {
        for (int i : indexes)
            rows[i]->setSelected(true);
    }
};

QGraphicsItem* bottomMarker(PGraphicsView& view)
{
    for (QGraphicsItem* item : view.scene()->items()) {
        if (qgraphicsitem_cast<QGraphicsEllipseItem*>(item) && item->pos() != QPointF())
            return item;
    }
    return nullptr;
}

} // namespace

class TestPGraphicsView : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QGraphicsItem*>(); }

    void clickTogglesOneRow_data()
    {
        QTest::addColumn<QPoint>("slip");
        QTest::newRow("still") << QPoint(0, 0);
        QTest::newRow("9 px") << QPoint(5, 4);
    }

    void clickTogglesOneRow()
    {
        QFETCH(QPoint, slip);
        Rows list(4);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        list.select({0});
        const QPoint at = list.onRow(2);
        for (int round = 0; round < 2; ++round) {
            viewmouse::press(&list.view, at);
            viewmouse::move(&list.view, at + slip);
            viewmouse::release(&list.view, at + slip);
            QCOMPARE(list.selected(), round == 0 ? (QList<int>{0, 2}) : (QList<int>{0}));
        }
    }

    void clickOnTheCheckBoxTicksWithoutSelecting()
    {
        Rows list(3);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        QSignalSpy ticked(list.rows[1].get(), &PListItem::checkedChangedSig);
        viewmouse::click(&list.view, list.onRow(1, 2 + 5 + 10));
        QCOMPARE(ticked.count(), 1);
        QVERIFY(list.rows[1]->isChecked());
        QVERIFY(list.selected().isEmpty());
    }

    void clickOnEmptySpaceClearsTheSelection()
    {
        Rows list(4);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        list.select({1, 3});
        QSignalSpy cleared(&list.view, &PGraphicsView::clearSelectedSig);
        viewmouse::click(&list.view, list.onRow(6));
        QVERIFY(list.selected().isEmpty());
        QCOMPARE(cleared.count(), 1);
    }

    void rightClickAsksForTheMenuWithoutToggling()
    {
        Rows list(3);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        QSignalSpy menu(&list.view, &PGraphicsView::pRightClicked);
        viewmouse::click(&list.view, list.onRow(1), Qt::RightButton);
        QCOMPARE(menu.count(), 1);
        QCOMPARE(menu.first().at(0).value<QGraphicsItem*>(), static_cast<QGraphicsItem*>(list.rows[1].get()));
        QCOMPARE(menu.first().at(1).toBool(), false);
        QVERIFY(list.selected().isEmpty());
        // The view is ready for the next gesture: moving about selects nothing, a click toggles.
        viewmouse::move(&list.view, list.onRow(0), Qt::NoButton, Qt::ControlModifier);
        QVERIFY(list.selected().isEmpty());
        viewmouse::click(&list.view, list.onRow(2));
        QCOMPARE(list.selected(), QList<int>{2});
    }

    void bandFollowsTheModifiers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QList<int>>("after");
        // Rows 1 and 3 are selected before; the band covers rows 1 and 2.
        QTest::newRow("none replaces") << int(Qt::NoModifier) << QList<int>{1, 2};
        QTest::newRow("Ctrl toggles what it covers") << int(Qt::ControlModifier) << QList<int>{2, 3};
        QTest::newRow("Shift adds") << int(Qt::ShiftModifier) << QList<int>{1, 2, 3};
        // Neither rule: Qt's own band, which Ctrl at the press makes add to the selection.
        QTest::newRow("Ctrl and Shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << QList<int>{1, 2, 3};
    }

    void bandFollowsTheModifiers()
    {
        QFETCH(int, modifiers);
        QFETCH(QList<int>, after);
        Rows list(5);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        list.select({1, 3});
        viewmouse::drag(&list.view, list.onRow(1, 100), list.onRow(2, 200), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(list.selected(), after);
    }

    void dragOutsideScrollsFivePixelsPerTick()
    {
        Rows list(60);
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        QScrollBar* bar = list.view.verticalScrollBar();
        const QPoint start = list.onRow(1);
        viewmouse::press(&list.view, start);
        viewmouse::move(&list.view, start + QPoint(0, 20));
        QElapsedTimer clock;
        clock.start();
        // Below the view, twice: still one timer.
        viewmouse::move(&list.view, QPoint(start.x(), 420));
        viewmouse::move(&list.view, QPoint(start.x(), 430));
        QTRY_VERIFY(bar->value() >= 50);
        QCOMPARE(bar->value() % 5, 0);
        QVERIFY2(bar->value() <= 5 * (clock.elapsed() / 9 + 2), qPrintable(QString::number(bar->value())));

        viewmouse::move(&list.view, QPoint(start.x(), 200));
        const int stopped = bar->value();
        QTest::qWait(100);
        QCOMPARE(bar->value(), stopped);

        viewmouse::move(&list.view, QPoint(start.x(), 430));
        QTRY_VERIFY(bar->value() > stopped);
        viewmouse::release(&list.view, QPoint(start.x(), 430));
        const int released = bar->value();
        QTest::qWait(100);
        QCOMPARE(bar->value(), released);
    }

    void bottomMarkerStaysBelowTheLastRow()
    {
        Rows list(0);
        QGraphicsItem* marker = bottomMarker(list.view);
        QVERIFY(marker);
        QCOMPARE(marker->pos(), QPointF(220, 250));

        PItemData data;
        data.id = QStringLiteral("VM");
        PListItem last(data, 2, 1000, 250, 36);
        list.view.addItem(&last);
        QCOMPARE(marker->pos(), QPointF(220, 950));
        list.view.removeItem(&last);
        QCOMPARE(marker->pos(), QPointF(220, 250));
    }
};

QTEST_MAIN(TestPGraphicsView)
#include "tst_pgraphicsview.moc"
