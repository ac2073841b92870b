/*
 * Lays out fixed-size widgets with a FlowLayout and compares where they land with positions worked
 * out by hand. Each row of the data table gives a width, the item sizes and the expected corners
 * and total height. One test then covers the outer margin, another the item list with its
 * out-of-range indexes.
 */
#include "flowlayout.h"

#include <QWidget>
#include <QtTest>

using Sizes = QVector<QSize>;
using Points = QVector<QPoint>;

class TestFlowLayout : public QObject {
    Q_OBJECT

private slots:
    void placesAndWraps_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<Points>("positions");
        QTest::addColumn<int>("height");
        // Two items take 80 + 5 + 80 = 165 of 200; a third would need 250, so it starts a row at y
        // = 30 + 5 = 35, and the height is 35 + 30 = 65.
        QTest::newRow("two fit, the third wraps")
            << 200 << Sizes{{80, 30}, {80, 30}, {80, 30}} << Points{{0, 0}, {85, 0}, {0, 35}} << 65;
        QTest::newRow("too wide first item stays in its row")
            << 100 << Sizes{{150, 20}, {30, 20}} << Points{{0, 0}, {0, 25}} << 45;
        // The third item would end at 230. Its row starts below the 40 high item, at 40 + 5 = 45,
        // not below the first one.
        QTest::newRow("row as high as its highest item")
            << 200 << Sizes{{50, 10}, {50, 40}, {120, 20}} << Points{{0, 0}, {55, 0}, {0, 45}} << 65;
        QTest::newRow("all in one row") << 400 << Sizes{{50, 10}, {50, 10}, {50, 10}} << Points{{0, 0}, {55, 0}, {110, 0}} << 10;
    }

    void placesAndWraps()
    {
        QFETCH(int, width);
        QFETCH(Sizes, sizes);
        QFETCH(Points, positions);
        QFETCH(int, height);
        QWidget container;
        auto* layout = new FlowLayout(&container, 0, 5, 5);
        QVector<QWidget*> items;
        for (const QSize& size : sizes) {
            auto* item = new QWidget(&container);
            item->setFixedSize(size);
            layout->addWidget(item);
            items << item;
        }
        // Asked before any geometry is set, so the height has to follow from the width alone.
        QCOMPARE(layout->heightForWidth(width), height);
        layout->setGeometry(QRect(0, 0, width, 1000));
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i]->pos(), positions[i]);
            QCOMPARE(items[i]->size(), sizes[i]);
        }
    }

    void marginsAreKept()
    {
        QWidget container;
        auto* layout = new FlowLayout(&container, 7, 5, 5);
        auto* item = new QWidget(&container);
        item->setFixedSize(40, 20);
        layout->addWidget(item);
        layout->setGeometry(QRect(0, 0, 100, 100));
        QCOMPARE(item->pos(), QPoint(7, 7));
        QCOMPARE(layout->heightForWidth(100), 7 + 20 + 7);
        QCOMPARE(layout->minimumSize(), QSize(40 + 14, 20 + 14));
    }

    void itemsAreOwned()
    {
        QWidget container;
        auto* layout = new FlowLayout(&container, 0, 5, 5);
        layout->addWidget(new QWidget(&container));
        layout->addWidget(new QWidget(&container));
        QCOMPARE(layout->count(), 2);
        QVERIFY(!layout->itemAt(2));
        QVERIFY(!layout->takeAt(-1));
        // takeAt() hands the layout item to the caller, who must delete it. The widget itself
        // stays a child of the container.
        delete layout->takeAt(0);
        QCOMPARE(layout->count(), 1);
        QVERIFY(layout->hasHeightForWidth());
        QCOMPARE(layout->expandingDirections(), Qt::Orientations());
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
