/*
 * Renders generated two-colour images with QYUVOpenGLWidget and reads the framebuffer back to
 * check placement, orientation and colour. A typical drawing test exposes the widget with show,
 * hands it a picture with present and samples points well away from the colour edges through near.
 * The table for viewportFor needs no window, because the rectangle is worked out from the two
 * sizes alone.
 */
#include "colours.h"
#include "qyuvopenglwidget.h"

#include "gltestmain.h"

#include <QVBoxLayout>

namespace {

// An odd height gives the extra row to the bottom colour: of 157 rows, 78 get the top colour and
// 79 keep the fill.
QImage solidRgb(QSize size, QColor top, QColor bottom)
{
    QImage image(size, QImage::Format_RGB888);
    image.fill(bottom);
    for (int y = 0; y < size.height() / 2; ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixelColor(x, y, top);
    return image;
}

bool near(const QColor& a, const QColor& b)
{
    return nearColour(a, b, 5);
}

} // namespace

class TestQYUVOpenGLWidget : public QObject {
    Q_OBJECT

    static void show(QYUVOpenGLWidget& widget, QSize size)
    {
        widget.resize(size);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }

    static void present(QYUVOpenGLWidget& widget, const QImage& image)
    {
        // The frame size travels apart from the pixels, and the viewport is worked out from that
        // size, so both are set before the repaint is asked for.
        widget.setFrameSize(image.size());
        widget.updateImage(&image);
        widget.update();
    }

private slots:
    void viewport_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QRect>("viewport");
        QTest::newRow("portrait in portrait: stretched") << QSize(720, 1280) << QSize(300, 500) << QRect(0, 0, 300, 500);
        // Full width, with the height cut to a whole pixel: 300 * 720 / 1280 = 168.75, so 168, and
        // (500 - 168) / 2 = 166 above it.
        QTest::newRow("landscape in portrait") << QSize(1280, 720) << QSize(300, 500) << QRect(0, 166, 300, 168);
        // Here the height is the limit: 450 * 720 / 1280 = 253.125, so 253 wide, and (800 - 253) /
        // 2 = 273.5 puts the left edge at 273.
        QTest::newRow("portrait in landscape") << QSize(720, 1280) << QSize(800, 450) << QRect(273, 0, 253, 450);
        QTest::newRow("squares count as portrait") << QSize(1000, 1000) << QSize(400, 400) << QRect(0, 0, 400, 400);
        QTest::newRow("no frame yet") << QSize(-1, -1) << QSize(300, 500) << QRect(0, 0, 300, 500);
        QTest::newRow("no frame yet, wide widget: a centred square") << QSize(-1, -1) << QSize(400, 300) << QRect(50, 0, 300, 300);
        QTest::newRow("empty target") << QSize(720, 1280) << QSize(0, 0) << QRect(0, 0, 0, 0);
    }

    void viewport()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, target);
        QFETCH(QRect, viewport);
        QCOMPARE(QYUVOpenGLWidget::viewportFor(frame, target), viewport);
    }

    void drawsTheImageUpright()
    {
        QYUVOpenGLWidget widget;
        show(widget, QSize(200, 300));
        present(widget, solidRgb(QSize(100, 150), Qt::red, Qt::blue));
        const QImage shown = widget.grabFramebuffer();
        // Rows 30 and 270 lie on either side of the colour change at 150; a picture drawn bottom
        // up would swap them.
        QVERIFY(near(shown.pixelColor(100, 30), Qt::red));
        QVERIFY(near(shown.pixelColor(100, 270), Qt::blue));
        QCOMPARE(widget.viewportRect(), QRect(0, 0, 200, 300));
    }

    void rowsThatAreNotFourByteMultiples_data()
    {
        QTest::addColumn<QImage>("image");
        const QImage odd = solidRgb(QSize(101, 157), Qt::green, Qt::yellow);
        QTest::newRow("odd width") << odd;
        QTest::newRow("32-bit image") << odd.convertToFormat(QImage::Format_RGB32);
        // A row of 99 pixels takes 297 bytes but the next one starts after 304, more than rounding
        // up to four bytes explains, so the upload has to go by bytesPerLine. The pixels belong to
        // odd: the copy in the "odd width" row shares them and keeps them alive after this method
        // returns.
        QTest::newRow("shared sub-image") << QImage(odd.constBits(), 99, 157, odd.bytesPerLine(), QImage::Format_RGB888);
    }

    void rowsThatAreNotFourByteMultiples()
    {
        QFETCH(QImage, image);
        QYUVOpenGLWidget widget;
        show(widget, QSize(202, 314));
        present(widget, image);
        const QImage shown = widget.grabFramebuffer();
        QVERIFY(near(shown.pixelColor(10, 40), Qt::green));
        QVERIFY(near(shown.pixelColor(190, 40), Qt::green)); // a skewed upload would shear the boundary
        QVERIFY(near(shown.pixelColor(190, 280), Qt::yellow));
    }

    void letterboxBarsAreGrey()
    {
        QYUVOpenGLWidget widget;
        show(widget, QSize(300, 500));
        present(widget, solidRgb(QSize(1280, 720), Qt::red, Qt::red));
        const QImage shown = widget.grabFramebuffer();
        // The picture covers rows 166 to 333, so row 20 is in the upper bar and row 250 in the
        // picture.
        QVERIFY(near(shown.pixelColor(150, 20), QColor(128, 128, 128)));
        QVERIFY(near(shown.pixelColor(150, 250), Qt::red));
        QCOMPARE(widget.viewportRect(), QRect(0, 166, 300, 168));
    }

    void greyFrame()
    {
        QYUVOpenGLWidget widget;
        widget.showGreyFrame(); // before any picture: nothing to do
        show(widget, QSize(120, 200));
        present(widget, solidRgb(QSize(61, 101), Qt::red, Qt::blue));
        QVERIFY(near(widget.grabFramebuffer().pixelColor(60, 20), Qt::red));
        widget.showGreyFrame();
        QCoreApplication::processEvents();
        const QImage shown = widget.grabFramebuffer();
        QVERIFY(near(shown.pixelColor(60, 20), QColor(128, 128, 128)));
        QVERIFY(near(shown.pixelColor(60, 180), QColor(128, 128, 128)));
    }

    // Nothing is compared: the test passes if a null pointer and an empty QImage do not bring the
    // widget down, before it is shown and, for the empty image, after.
    void nullImagesAreIgnored()
    {
        QYUVOpenGLWidget widget;
        widget.updateImage(nullptr);
        const QImage none;
        widget.updateImage(&none);
        show(widget, QSize(60, 60));
        widget.updateImage(&none);
    }

    void everyWindowDrawsWithTheSharedProgram()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* first = new QYUVOpenGLWidget;
        auto* second = new QYUVOpenGLWidget;
        layout->addWidget(first);
        layout->addWidget(second);
        window.resize(200, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QYUVOpenGLWidget separate; // a top-level window of its own
        show(separate, QSize(100, 100));
        const QImage image = solidRgb(QSize(40, 40), Qt::cyan, Qt::cyan);
        for (QYUVOpenGLWidget* widget : {first, second, &separate}) {
            present(*widget, image);
            QVERIFY(near(widget->grabFramebuffer().pixelColor(20, 20), Qt::cyan));
        }
    }
};

ORV_GL_TEST_MAIN(TestQYUVOpenGLWidget)
#include "tst_qyuvopenglwidget.moc"
