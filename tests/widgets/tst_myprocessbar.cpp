/*
 * Paints a MyProcessBar of 200 x 20 px and samples pixels along its middle row to see how far the
 * fill colour reaches. Data rows vary the maximum, the value and the text at the right end; two
 * more tests cover reset() and the size hint.
 */
#include "colours.h"
#include "myprocessbar.h"

#include <QtTest>

using Fills = QVector<QPair<int, bool>>;

class TestMyProcessBar : public QObject {
    Q_OBJECT

    static bool filledAt(MyProcessBar& bar, int x)
    {
        const QColor pixel = bar.grab().toImage().pixelColor(x, bar.height() / 2);
        return nearColour(pixel, QColor(QStringLiteral("#67B5B7")), 3);
    }

private slots:
    void fillsUpToTheValue_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("rightTexts");
        QTest::addColumn<Fills>("fills");
        // 50 of 100 fills 100 of the 200 px. The samples at 97 and 103 stay clear of the blended
        // pixels at the edge.
        QTest::newRow("half") << 100 << 50 << QStringList() << Fills{{4, true}, {97, true}, {103, false}};
        QTest::newRow("nothing at 0") << 100 << 0 << QStringList() << Fills{{4, false}, {10, false}};
        // 5% of 200 px is 10 px, half the bar's height, so the fill ends inside the rounded end: 8
        // is filled, 12 is not. In the next row 8% ends at 16.
        QTest::newRow("left half disc when p = r") << 100 << 5 << QStringList() << Fills{{4, true}, {8, true}, {12, false}};
        QTest::newRow("part of the disc") << 100 << 8 << QStringList() << Fills{{4, true}, {14, true}, {18, false}};
        QTest::newRow("empty range draws an empty bar") << 0 << 0 << QStringList() << Fills{{4, false}, {100, false}};
        QTest::newRow("full") << 100 << 100 << QStringList() << Fills{{4, true}, {194, true}};
        // The text takes its width from the bar, so even a full bar no longer reaches x = 194.
        QTest::newRow("right text takes the end")
            << 100 << 100 << QStringList{QStringLiteral("100%")} << Fills{{4, true}, {194, false}};
        QTest::newRow("cleared text gives the width back")
            << 100 << 100 << QStringList{QStringLiteral("100%"), QString()} << Fills{{194, true}};
    }

    void fillsUpToTheValue()
    {
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(QStringList, rightTexts);
        QFETCH(Fills, fills);
        MyProcessBar bar;
        bar.setFixedSize(200, 20);
        bar.setRange(0, maximum);
        bar.setValue(value);
        // The texts are set in turn on the same bar, so an empty one at the end has to undo the
        // one before.
        for (const QString& text : rightTexts)
            bar.setRightText(text);
        for (const auto& [x, filled] : fills)
            QVERIFY2(filledAt(bar, x) == filled, qPrintable(QString::number(x)));
    }

    void resetBarIsEmpty()
    {
        MyProcessBar bar;
        bar.setFixedSize(200, 20);
        bar.setValue(50);
        bar.reset();
        QVERIFY(!filledAt(bar, 4));
    }

    void rightTextWidensTheHint()
    {
        MyProcessBar bar;
        const int plain = bar.sizeHint().width();
        bar.setRightText(QStringLiteral("3/10"));
        // The hint grows by the text's width in the bar's own font plus 10 px.
        QCOMPARE(bar.sizeHint().width(), plain + bar.fontMetrics().horizontalAdvance(QStringLiteral("3/10")) + 10);
        bar.setRightText(QString());
        QCOMPARE(bar.sizeHint().width(), plain);
    }
};

QTEST_MAIN(TestMyProcessBar)
#include "tst_myprocessbar.moc"
