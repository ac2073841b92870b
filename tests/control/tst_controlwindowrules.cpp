/*
 * Checks the calculations behind a control window against fixed expected values: its size, button
 * set and position, when key titles stay, turning, swipe lines, remaining time, title and delay.
 * Qt Test calls the private slots; a slot with a _data twin runs once per row the twin adds, and
 * QFETCH reads that row's columns by name. The slots share no state, as they build their inputs
 * locally, so one can be run alone.
 */
#include "controlwindowrules.h"
#include "controlwindowsize.h"

#include <QtTest>

using Shown = QMap<QString, bool>;

class TestControlWindowRules : public QObject {
    Q_OBJECT

    static Shown buttons(const QString& shown, const QString& hidden)
    {
        // The map is compared whole, so a row must name exactly the buttons the rule decides on. A
        // name given in both lists ends up hidden, because the second loop overwrites the first.
        Shown map;
        // Skipping empty parts matters for rows that pass "": a plain split would return one empty
        // part and add a bogus "btn_" entry.
        for (const QString& name : shown.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            map.insert(QStringLiteral("btn_") + name, true);
        for (const QString& name : hidden.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            map.insert(QStringLiteral("btn_") + name, false);
        return map;
    }

private slots:
    void sizeRule_data()
    {
        // The values streamed into a row must follow this column order and these types. The last
        // two columns are the window's corner before and after keepOnScreen.
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("free"); // the height the window may take: its screen's free area, or a dock
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("slider");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<Shown>("shown");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        const QSize hd(1920, 1080);
        const QSize small(1366, 768);
        const QSize portrait(720, 1280);
        const QSize wide(1280, 720);
        const QPoint at(100, 100);
        const Shown fewest = buttons("", "wifi keyboard app gps");
        // QSize(-1, -1) is what a default QSize holds and still gives a valid result, unlike a
        // picture with a zero side. Taking off the 33 by 42 around the picture leaves 753 by 753,
        // the picture height of the portrait row at the same slider.
        QTest::newRow("before the first picture: a square") << hd << 1080 << QSize(-1, -1) << 50 << false << false
            << QSize(786, 795) << buttons("wifi keyboard app gps", "") << false << at << at;
        // The expected sizes are a picture plus 33 in width and 42 in height, fractions dropped.
        // Here 580 - 42 = 538, 538 * 720 / 1280 = 302.6, so 302 + 33 = 335.
        QTest::newRow("portrait, slider 0") << hd << 1080 << portrait << 0 << false << false << QSize(335, 580)
            << fewest << false << at << at;
        QTest::newRow("portrait, slider 50") << hd << 1080 << portrait << 50 << false << false << QSize(456, 795)
            << buttons("wifi keyboard app gps", "") << false << at << at;
        // Height grows by 215 for each 50 on the slider: 580, 795, 1010. The window stops 40 above
        // the screen's bottom edge: 1080 - 1010 - 40 = 30.
        QTest::newRow("portrait, slider 100: moved up to y = 30") << hd << 1080 << portrait << 100 << false << false
            << QSize(577, 1010) << buttons("wifi keyboard app gps", "") << false << at << QPoint(100, 30);
        // The strip adds 73 to the height around the picture, and the picture gives up some of its
        // own: 831 - 42 - 73 = 716 high, 402 wide, against 753 by 423 without the strip.
        QTest::newRow("portrait with the input strip") << hd << 1080 << portrait << 50 << false << true
            << QSize(435, 831) << buttons("wifi keyboard app gps", "") << false << at << at;
        QTest::newRow("landscape, slider 0") << hd << 1080 << wide << 0 << true << false << QSize(633, 379)
            << buttons("wifi", "file") << false << at << at;
        QTest::newRow("landscape, slider 50") << hd << 1080 << wide << 50 << true << false << QSize(1007, 589)
            << buttons("wifi file", "") << false << at << at;
        // Sideways no margin is kept: 1920 - 1381 = 539 puts the right edge flush with the
        // screen's.
        QTest::newRow("landscape, slider 100: moved left") << hd << 1080 << wide << 100 << true << false
            << QSize(1381, 800) << buttons("wifi file", "") << false << QPoint(600, 100) << QPoint(539, 100);
        // Picture height 597 gives 597 * 720 / 1280 = 335.8, so 335 + 33 = 368 wide and 597 + 42 =
        // 639 high. The move up is 768 - 639 - 40 = 89.
        QTest::newRow("small screen: the product lands on 597, moved up") << small << 768 << portrait << 50 << false
            << false << QSize(368, 639) << buttons("gps", "wifi keyboard app") << false << at << QPoint(100, 89);
        // Only the free height differs from the row above. The size stays because 639 is below
        // 738, and the position stays because keepOnScreen is given the full screen.
        QTest::newRow("small screen with a panel the reserve leaves room for") << small << 738 << portrait << 50
            << false << false << QSize(368, 639) << buttons("gps", "wifi keyboard app") << false << at
            << QPoint(100, 89);
        // The input strip takes nothing from the button column's side.
        QTest::newRow("the strip below the narrowest: the buttons of 580") << hd << 1080 << portrait << 0 << false
            << true << QSize(335, 653) << fewest << false << at << at;
        // Docked, or on a small free area: never taller than the free height, the picture shrinking to fit.
        QTest::newRow("the narrowest exactly fits") << hd << 580 << portrait << 0 << false << false
            << QSize(335, 580) << fewest << false << at << at;
        // The height drops by one but the width does not: 537 * 720 / 1280 = 302.06 still rounds
        // down to 302.
        QTest::newRow("a pixel short of the narrowest") << hd << 579 << portrait << 0 << false << false
            << QSize(335, 579) << fewest << false << at << at;
        QTest::newRow("any slider within the free height") << hd << 579 << portrait << 100 << false << false
            << QSize(335, 579) << fewest << false << at << at;
        QTest::newRow("the buttons fit with their icons exactly") << hd << 569 << portrait << 50 << false << false
            << QSize(329, 569) << fewest << false << at << at;
        // Together with the row above this fixes the switch to compact buttons: 569 keeps the
        // icons, 568 does not.
        QTest::newRow("a pixel short: titles only") << hd << 568 << portrait << 50 << false << false
            << QSize(328, 568) << fewest << true << at << at;
        QTest::newRow("with the strip, the narrowest exactly fits") << hd << 653 << portrait << 100 << false << true
            << QSize(335, 653) << fewest << false << at << at;
        QTest::newRow("with the strip, icons exactly fit") << hd << 642 << portrait << 100 << false << true
            << QSize(329, 642) << fewest << false << at << at;
        // Less the strip's 73 this is 568 again, so the buttons switch at the same height with or
        // without the strip.
        QTest::newRow("with the strip, a pixel short: titles only") << hd << 641 << portrait << 100 << false << true
            << QSize(328, 641) << fewest << true << at << at;
        QTest::newRow("landscape, the narrowest exactly fits") << hd << 379 << wide << 0 << true << false
            << QSize(633, 379) << buttons("wifi", "file") << false << at << at;
        // In landscape the width follows the height: 378 - 42 = 336, 336 * 1280 / 720 = 597.3, so
        // 597 + 33 = 630. The buttons are not compact even this far below 568.
        QTest::newRow("landscape, a pixel short: the picture shrinks") << hd << 378 << wide << 0 << true << false
            << QSize(630, 378) << buttons("wifi", "file") << false << at << at;
        // 30 - 42 would make the picture -12 high. It is held at zero instead, leaving the bare 33
        // by 42, which is the one case here where the window exceeds the free height.
        QTest::newRow("a dock not laid out yet: no picture, no negative size") << hd << 30 << portrait << 50
            << false << false << QSize(33, 42) << fewest << true << at << at;
    }

    void sizeRule()
    {
        QFETCH(QSize, screen);
        QFETCH(int, free);
        QFETCH(QSize, picture);
        QFETCH(int, slider);
        QFETCH(bool, landscape);
        QFETCH(bool, strip);
        QFETCH(QSize, window);
        // The Shown alias is needed here, since the comma in QMap<QString, bool> would split the
        // macro's arguments.
        QFETCH(Shown, shown);
        QFETCH(bool, compact);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        ControlSizeInput in;
        in.picture = picture;
        in.screen = screen;
        in.freeHeight = free;
        in.slider = slider;
        in.landscape = landscape;
        in.stripShown = strip;
        const ControlSize out = controlWindowSize(in);
        QVERIFY(out.valid);
        QCOMPARE(out.window, window);
        QCOMPARE(out.shownButtons, shown);
        QCOMPARE(out.compactButtons, compact);
        // The expected size can stand in for out.window because the comparison above has already
        // returned on a mismatch.
        QCOMPARE(keepOnScreen(QRect(from, window), screen), to);
    }

    void emptyPictureChangesNothing_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::newRow("no width") << QSize(0, 1280);
        QTest::newRow("no height") << QSize(720, 0);
    }

    void emptyPictureChangesNothing()
    {
        QFETCH(QSize, picture);
        ControlSizeInput in;
        in.picture = picture;
        in.screen = QSize(1920, 1080);
        in.freeHeight = 1080;
        QVERIFY(!controlWindowSize(in).valid);
    }

    void keyTitlesAroundSlider25()
    {
        QVERIFY(!landscapeKeepsKeyTitles(24));
        QVERIFY(landscapeKeepsKeyTitles(25));
        // The two limits differ by one: at 25 the landscape rule already keeps the titles, while a
        // popup turned by 90 or 270 needs 26. At 0 and 180 the popup keeps them whatever the
        // slider in these cases.
        QVERIFY(!popupKeepsKeyTitles(90, 25));
        QVERIFY(!popupKeepsKeyTitles(270, 10));
        QVERIFY(popupKeepsKeyTitles(90, 26));
        QVERIFY(popupKeepsKeyTitles(0, 25));
        QVERIFY(popupKeepsKeyTitles(180, 0));
    }

    void turning_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<bool>("clockwise");
        QTest::addColumn<int>("turned");
        // True adds 90 and false takes 90 off, wrapped into 0 to 270: 0 - 90 becomes 270, and 270
        // + 90 becomes 0.
        QTest::newRow("right from 0") << 0 << false << 270;
        QTest::newRow("right from 90") << 90 << false << 0;
        QTest::newRow("left from 0") << 0 << true << 90;
        QTest::newRow("left from 270") << 270 << true << 0;
    }

    void turning()
    {
        QFETCH(int, rotation);
        QFETCH(bool, clockwise);
        QFETCH(int, turned);
        QCOMPARE(turnedRotation(rotation, clockwise), turned);
    }

    void swipes_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("screenRotation");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QRectF>("line"); // x1, y1 as the corner, x2, y2 as width and height
        QTest::newRow("up") << 0 << 0 << "up" << QRectF(0.5, 0.7, 0.5, 0.3);
        QTest::newRow("down") << 0 << 0 << "down" << QRectF(0.5, 0.3, 0.5, 0.7);
        QTest::newRow("left") << 0 << 0 << "left" << QRectF(0.7, 0.5, 0.3, 0.5);
        QTest::newRow("right") << 0 << 0 << "right" << QRectF(0.3, 0.5, 0.7, 0.5);
        // Each 90 of rotation moves the swipe one step along up, left, down, right, and each
        // screenRotation step moves it one back. So 90 with one phone turn cancels out, and -90
        // gives the same line as one phone turn.
        QTest::newRow("up, turned 90") << 90 << 0 << "up" << QRectF(0.7, 0.5, 0.3, 0.5);
        QTest::newRow("right, turned 90") << 90 << 0 << "right" << QRectF(0.5, 0.7, 0.5, 0.3);
        QTest::newRow("up, phone turned once") << 0 << 1 << "up" << QRectF(0.3, 0.5, 0.7, 0.5);
        QTest::newRow("left, turned 180") << 180 << 0 << "left" << QRectF(0.3, 0.5, 0.7, 0.5);
        QTest::newRow("down, turned 90 and phone once") << 90 << 1 << "down" << QRectF(0.5, 0.3, 0.5, 0.7);
        QTest::newRow("unknown direction is up") << 0 << 0 << "sideways" << QRectF(0.5, 0.7, 0.5, 0.3);
        QTest::newRow("negative turn") << -90 << 0 << "up" << QRectF(0.3, 0.5, 0.7, 0.5);
    }

    void swipes()
    {
        QFETCH(int, rotation);
        QFETCH(int, screenRotation);
        QFETCH(QString, direction);
        QFETCH(QRectF, line);
        const SwipeLine s = swipeEndpoints(rotation, screenRotation, direction);
        // The casts are required, as a braced list does not accept narrowing from qreal to float.
        // QRectF returns a negative width or height unchanged and here merely carries four
        // numbers.
        const QVector<float> expected{float(line.x()), float(line.y()), float(line.width()), float(line.height())};
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((QVector<float>{s.x1, s.y1, s.x2, s.y2}), expected);
    }

    void remainingTime_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<QString>("text");
        // The qint64 casts make the values match the column type, which a plain int would not.
        // Time already past is shown as zero, not as a negative count.
        QTest::newRow("past") << qint64(-500) << QStringLiteral("0天0时0分");
        // 90061 is 86400 + 3600 + 60 + 1; the leftover second is dropped, not rounded up.
        QTest::newRow("one of each") << qint64(90061) << QStringLiteral("1天1时1分");
        QTest::newRow("a second short of a day") << qint64(86399) << QStringLiteral("0天23时59分");
        QTest::newRow("two days") << qint64(2 * 86400 + 30) << QStringLiteral("2天0时0分");
    }

    void remainingTime()
    {
        QFETCH(qint64, left);
        QFETCH(QString, text);
        const qint64 nowMs = 1'700'000'000'123;
        // The end time is passed in seconds but the current time in milliseconds.
        QCOMPARE(remainingTimeText(nowMs / 1000 + left, nowMs), text);
    }

    void titleAndLine()
    {
        QCOMPARE(controlTitle(QStringLiteral("A"), QStringLiteral("phone-7")), QStringLiteral("A[phone-7]"));
        // Placeholders inside the names must survive. Chained arg() calls on "%1[%2]" would first
        // give "g%2[%2]" and then fill both, ending as "gn%1[n%1]".
        QCOMPARE(controlTitle(QStringLiteral("g%2"), QStringLiteral("n%1")), QStringLiteral("g%2[n%1]"));
        QCOMPARE(qualityName(2), QStringLiteral("高"));
        QCOMPARE(qualityName(3), QStringLiteral("超高"));
        QCOMPARE(delayFromPlayInfo(QStringLiteral("{\"delayTime\":42}")), 42);
        // A missing key, text that is not JSON and a value that is not a number all give 0, so a
        // caller cannot tell them from a real delay of 0.
        QCOMPARE(delayFromPlayInfo(QStringLiteral("{}")), 0);
        QCOMPARE(delayFromPlayInfo(QStringLiteral("not json")), 0);
        QCOMPARE(delayFromPlayInfo(QStringLiteral("{\"delayTime\":\"x\"}")), 0);
    }
};

// The guiless main creates a QCoreApplication, so the functions tested here must work without
// widgets or a display. The moc include after it is needed because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(TestControlWindowRules)
#include "tst_controlwindowrules.moc"
