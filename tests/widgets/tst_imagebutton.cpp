/*
 * Sends mouse, enter and leave events to an ImageButton and checks two things: when clicked is
 * emitted, and which picture is painted. The painting tests give each state a picture of one plain
 * colour, written to a temporary folder, and read the pixel in the middle of the button to learn
 * which one was drawn.
 */
#include "imagebutton.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestImageButton : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Returns the path of the file it writes. PNG keeps colours exactly, so the tests can compare
    // pixels for equality.
    QString solidPicture(const QString& name, const QColor& colour)
    {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        image.save(path);
        return path;
    }

    // grab() paints the widget into a pixmap even if it was never shown, so the painting tests
    // need no window.
    static QColor centre(ImageButton& button)
    {
        return button.grab().toImage().pixelColor(button.width() / 2, button.height() / 2);
    }

private slots:
    void clicks_data()
    {
        QTest::addColumn<int>("mouseButtonValue");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<int>("clicks");
        QTest::newRow("press and release inside") << int(Qt::LeftButton) << QPoint(50, 20) << 1;
        // The button is 100 wide, so x = 150 lies outside: a press inside alone makes no click.
        QTest::newRow("release outside") << int(Qt::LeftButton) << QPoint(150, 20) << 0;
        QTest::newRow("right button") << int(Qt::RightButton) << QPoint(50, 20) << 0;
    }

    void clicks()
    {
        QFETCH(int, mouseButtonValue);
        const auto mouseButton = Qt::MouseButton(mouseButtonValue);
        QFETCH(QPoint, releaseAt);
        QFETCH(int, clicks);
        ImageButton button;
        button.resize(100, 40);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QSignalSpy spy(&button, &ImageButton::clicked);
        QTest::mousePress(&button, mouseButton, {}, QPoint(50, 20));
        QTest::mouseRelease(&button, mouseButton, {}, releaseAt);
        QCOMPARE(spy.count(), clicks);
    }

    void leavingWhilePressedCancels()
    {
        ImageButton button;
        button.resize(100, 40);
        QSignalSpy spy(&button, &ImageButton::clicked);
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(50, 20));
        // The simulated release comes at the point of the press, inside the button, so nothing but
        // this leave event can keep the click from being emitted.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 20));
        QCOMPARE(spy.count(), 0);
    }

    void drawsThePictureOfItsState()
    {
        ImageButton button;
        button.resize(60, 30);
        button.setNormalImage(solidPicture(QStringLiteral("normal"), Qt::red));
        button.setHoverImage(solidPicture(QStringLiteral("hover"), Qt::green));
        button.setPressedImage(solidPicture(QStringLiteral("pressed"), Qt::blue));
        QCOMPARE(centre(button), QColor(Qt::red));
        // From here the states follow one another: enter gives green, press blue, release green
        // again because the pointer is still over the button, and leave red.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&button, &enter);
        QCOMPARE(centre(button), QColor(Qt::green));
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(30, 15));
        QCOMPARE(centre(button), QColor(Qt::blue));
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(30, 15));
        QCOMPARE(centre(button), QColor(Qt::green));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QCOMPARE(centre(button), QColor(Qt::red));
    }

    void missingPictureIsWarnedAndNotDrawn()
    {
        ImageButton button;
        button.resize(60, 30);
        // Taken before any picture is set. The last check expects it again, so a failed load must
        // also drop the red picture set earlier.
        const QColor background = centre(button);
        button.setNormalImage(solidPicture(QStringLiteral("normal"), Qt::red));
        // Must be registered before the call that warns; the test fails if the message never
        // comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Picture not found:.*missing\\.png")));
        button.setNormalImage(dir.filePath(QStringLiteral("missing.png")));
        QCOMPARE(centre(button), background);
    }
};

QTEST_MAIN(TestImageButton)
#include "tst_imagebutton.moc"
