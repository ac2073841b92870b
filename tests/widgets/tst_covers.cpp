/*
 * Checks two cover widgets by what they do when clicked and by the pixels they paint. For the
 * first, a tutorial file is written beside the test program, its link is clicked, and either a
 * marker file or the text of a message window tells how the start went. The second must pass on
 * its image button's click and swap its pictures. The layout tests put a cover in a large window
 * and measure its centring and background. The tutorial file has one fixed path, so it is removed
 * after every test.
 */
#include "coverwidget.h"
#include "coverwidget2.h"
#include "globals.h"
#include "imagebutton.h"
#include "visualcheck.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// The file lies in the directory of the running test program, which must therefore be writable.
// Tests create and delete it there.
QString tutorialPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + programFileName(QStringLiteral("usb"));
}

// Clicks `button` and closes every window that opens meanwhile, returning the texts it showed.
// Clicks `button`, then closes each window that comes on screen, keeping its texts, until `done` holds for the
// texts kept so far.
QStringList clickAndCloseBoxes(QPushButton* button, const std::function<bool(const QStringList&)>& done)
{
    // The button's own window is left open; closing it would take away the widget under test.
    QWidget* own = button->window();
    QStringList texts;
    QTimer closer;
    // A message box may run its own event loop and keep mouseClick from returning. The timer still
    // fires inside that loop, so it must be started before the click.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window == own || !window->isVisible() || !window->windowHandle()->isExposed())
                continue;
            // The texts are read before the window closes, as closing may delete it. A closed
            // window is no longer visible, so the next tick does not collect it twice.
            for (const QLabel* label : window->findChildren<QLabel*>())
                texts << label->text();
            window->close();
        }
    });
    closer.start(20);
    QTest::mouseClick(button, Qt::LeftButton);
    // Running out of time is not reported here: the caller gets the texts kept so far and its own
    // checks fail on them.
    QTest::qWaitFor([&] { return done(texts); }, 10000);
    return texts;
}

// Compared exactly, without tolerance, so a shade one step off counts as a different background.
const QColor clientBackground(246, 250, 255);

// A cover as the main window shows it: filling a large page of a window.
template <typename Cover>
struct Page {
    // Owns the cover through Qt's parent link, so the raw pointer below needs no delete and is
    // valid as long as the page.
    QWidget window;
    Cover* cover;

    Page()
    {
        window.setWindowTitle(QStringLiteral("page"));
        cover = new Cover(&window);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the cover fills the window, so its own edges are the page's edges.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(cover);
        window.resize(1800, 1000);
        window.show();
    }
};

// The horizontal offset of `part`'s centre from the centre of `whole`.
int offCentre(const QWidget* part, const QWidget* whole)
{
    // Positive means too far right. For a 1800 wide whole the centre is 899; a 505 wide part at x
    // 647 has its centre at 647 + 252 = 899, giving 0. Centres are whole pixels, which is why
    // callers allow a small difference.
    return part->mapTo(whole, part->rect().center()).x() - whole->rect().center().x();
}

// True when the row of pixels at height y, from the left edge up to x, is all the client's background.
bool plainBackground(const QImage& picture, int y, int x)
{
    for (int i = 0; i < x; ++i) {
        if (QColor(picture.pixel(i, y)) != clientBackground)
            return false;
    }
    return true;
}

} // namespace

class TestCovers : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // Qt Test runs this after each data row too, even when a check ended the row early, so no row
    // finds a tutorial left by another.
    void cleanup()
    {
        QFile::remove(tutorialPath());
    }

    void tutorialStart_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << false << QStringLiteral("USB教程丢失！");
        // The file exists but is plain text without execute permission, so it is found and then
        // fails to start.
        QTest::newRow("cannot start") << QByteArrayLiteral("not a program\n") << false << QStringLiteral("USB教程启动失败！");
        // An empty message stands for success. The script proves it ran by writing to the path in
        // the environment variable, which it inherits from the test.
        QTest::newRow("started") << QByteArrayLiteral("#!/bin/sh\necho started > \"$ORV_TUTORIAL_MARKER\"\n") << true << QString();
    }

    void tutorialStart()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, executable);
        QFETCH(QString, message);
        const QString marker = dir.filePath(QStringLiteral("started"));
        // All rows share one temporary directory, so a marker from an earlier run would pass for a
        // start.
        QFile::remove(marker);
        qputenv("ORV_TUTORIAL_MARKER", marker.toLocal8Bit());
        if (!program.isEmpty()) {
            QFile file(tutorialPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(program);
            // Closing writes out buffered content, so the program is complete before the click can
            // start it.
            file.close();
            file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner);
        }

        CoverWidget cover;
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        auto* link = cover.findChild<QPushButton*>(QStringLiteral("pushButton"));
        QCOMPARE(link->text(), QStringLiteral("没找到设备？手机连接不上？ 点我查看教程"));
        // Waits for the evidence each row expects: the marker on success, otherwise the message
        // among the collected texts.
        const QStringList shown = clickAndCloseBoxes(link, [&](const QStringList& texts) {
            return message.isEmpty() ? QFile::exists(marker) : texts.contains(message);
        });
        if (message.isEmpty()) {
            // A successful start must open no window with a label at all.
            QCOMPARE(shown, QStringList());
            QVERIFY(QFile::exists(marker));
        } else {
            // A message window can hold further labels, so the text only has to be among them.
            QVERIFY2(shown.contains(message), qPrintable(shown.join(QLatin1Char('|'))));
            QVERIFY(!QFile::exists(marker));
        }
    }

    void coverShowsItsPicture()
    {
        CoverWidget cover;
        const QLabel* picture = cover.findChild<QLabel*>(QStringLiteral("label"));
        QVERIFY(picture->pixmap() && !picture->pixmap()->isNull());
        // Upper limits only: a picture scaled to fit may be smaller in one direction.
        QVERIFY(picture->pixmap()->width() <= 277 && picture->pixmap()->height() <= 591);
        QVERIFY(picture->graphicsEffect());
    }

    void addCoverRelaysClick()
    {
        CoverWidget2 cover;
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        QSignalSpy spy(&cover, &CoverWidget2::clicked);
        auto* button = cover.findChild<ImageButton*>(QStringLiteral("widget"));
        QCOMPARE(button->size(), QSize(505, 345));
        // Close to the middle of the 505 x 345 button, whose centre is (252, 172).
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(250, 170));
        QCOMPARE(spy.count(), 1);
    }

    void helpCoverCentredAndWhole()
    {
        Page<CoverWidget> page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        // Kept before the checks, since a failing check leaves the function at once.
        visualcheck::keepPicture(page.cover, QStringLiteral("cover-help-1800x1000"));
        VERIFY_LOOKS_RIGHT(page.cover);
        const auto* content = page.cover->findChild<QFrame*>(QStringLiteral("frame_2"));
        QVERIFY(qAbs(offCentre(content, page.cover)) <= 2);
        QVERIFY(plainBackground(page.cover->grab().toImage(), page.cover->height() / 2, content->x()));
    }

    void addCoverCentredOnTheClientBackground()
    {
        Page<CoverWidget2> page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.window));
        visualcheck::keepPicture(page.cover, QStringLiteral("cover-add-1800x1000"));
        VERIFY_LOOKS_RIGHT(page.cover);
        const auto* button = page.cover->findChild<ImageButton*>(QStringLiteral("widget"));
        QVERIFY(qAbs(offCentre(button, page.cover)) <= 2);
        // The button may be nested in other widgets, so its position is mapped to the cover, whose
        // picture is read.
        const QPoint buttonMiddle = button->mapTo(page.cover, button->rect().center());
        QVERIFY2(plainBackground(page.cover->grab().toImage(), buttonMiddle.y(), button->mapTo(page.cover, QPoint()).x()),
                 "no frame lines, no other grey between the edge and the button");
    }

    void claimFreeProductSwapsPictures()
    {
        CoverWidget2 cover;
        auto* button = cover.findChild<ImageButton*>(QStringLiteral("widget"));
        const QImage plain = button->grab().toImage();
        // The middle must not show the bare window colour, which proves that a picture is painted
        // there before the swaps are compared.
        QVERIFY(plain.pixelColor(250, 170) != button->palette().window().color());
        cover.setClaimFreeProduct(true);
        QVERIFY(button->grab().toImage() != plain);
        cover.setClaimFreeProduct(false);
        // Switching back must restore the first picture pixel for pixel. The cover is never shown;
        // grab renders it off screen.
        QCOMPARE(button->grab().toImage(), plain);
    }
};

// Creates the QApplication that widgets need, then runs the private slots as tests.
QTEST_MAIN(TestCovers)
#include "tst_covers.moc"
