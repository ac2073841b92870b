/*
 * Renders a LoadingWidget into a transparent image and measures the opacity and diameter of its
 * three dots at chosen animation steps. The pulse test stops the timer and advances the steps
 * itself, while the last test leaves the timer running and waits for the picture to change.
 */
#include "loadingwidget.h"

#include <QTimer>
#include <QtTest>

using Reals = QVector<double>;
using Ints = QVector<int>;

class TestLoadingWidget : public QObject {
    Q_OBJECT

    // The widget drawn on a transparent picture, as it shows over a page.
    static QImage render(LoadingWidget& widget)
    {
        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Without DrawWindowBackground no background is filled in, so the alpha read later is that
        // of the dots.
        widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // Opaque enough pixels of dot `i` along its middle row, i.e. its diameter.
    static int dotWidth(const QImage& image, int left, int y, int centreAlpha)
    {
        // A pixel counts from half the centre's alpha on, so faint dots are measured like strong
        // ones. The 26 columns scanned end before the next dot, 30 px further on.
        int width = 0;
        for (int x = left - 2; x < left + 24; ++x)
            width += qAlpha(image.pixel(x, y)) * 2 >= centreAlpha ? 1 : 0;
        return width;
    }

private slots:
    void dotsPulse_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<Reals>("alphas");
        QTest::addColumn<Ints>("diameters");
        QTest::newRow("step 0") << 0 << Reals{0.5, 0.6, 0.7} << Ints{20, 20, 20};
        QTest::newRow("step 4") << 4 << Reals{0.7, 0.8, 0.9} << Ints{20, 18, 14};
        // Opacity grows by 0.05 a step, each dot is 0.1 ahead of the one to its left, and 1.0
        // wraps to 0.5: the second dot would reach 1.05 and shows 0.55.
        QTest::newRow("step 9") << 9 << Reals{0.95, 0.55, 0.65} << Ints{12, 20, 20};
        QTest::newRow("after a full cycle") << 10 << Reals{0.5, 0.6, 0.7} << Ints{20, 20, 20};
    }

    void dotsPulse()
    {
        QFETCH(int, step);
        QFETCH(Reals, alphas);
        QFETCH(Ints, diameters);
        LoadingWidget widget;
        widget.findChild<QTimer*>()->stop();
        widget.resize(200, 200);
        // The slot is called by name; invokeMethod() returns false if there is none.
        for (int i = 0; i < step; ++i)
            QVERIFY(QMetaObject::invokeMethod(&widget, "updateAnimation"));
        const QImage image = render(widget);
        // Dots of 20 px, 10 px apart, centred: their left edges at 60, 90 and 120, their middle row at 100.
        for (int i = 0; i < 3; ++i) {
            const int left = 60 + 30 * i;
            const QRgb middle = image.pixel(left + diameters[i] / 2, 100);
            QVERIFY2(qAbs(qAlpha(middle) - qRound(alphas[i] * 255)) <= 2, qPrintable(QString::number(qAlpha(middle))));
            QVERIFY2(qAbs(dotWidth(image, left, 100, qAlpha(middle)) - diameters[i]) <= 1, qPrintable(QString::number(i)));
        }
    }

    void animatesByItself()
    {
        LoadingWidget widget;
        widget.resize(200, 200);
        const QImage first = render(widget);
        QTRY_VERIFY_WITH_TIMEOUT(render(widget) != first, 1000);
        QVERIFY(widget.testAttribute(Qt::WA_TranslucentBackground));
    }
};

QTEST_MAIN(TestLoadingWidget)
#include "tst_loadingwidget.moc"
