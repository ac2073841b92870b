/*
 * Checks one list row, PListItem, apart from its view: the signal and slot texts reached by name,
 * toggling, selection, stored values and the painted result. Each test makes its rows from
 * record() and either watches them with QSignalSpy or paints them through render() into a 250 x 36
 * image. Colours are not compared exactly: darkChannels() reduces a pixel to three bits, which
 * works because initTestCase() first installs theme colours that are pure channel mixes. Expiry
 * times are set relative to ListClock or to a HandClock moved by the test, so the expected texts
 * do not depend on the date of the run.
 */
#include "handclock.h"
#include "plistitem.h"
#include "theme.h"
#include "visualcheck.h"

#include <QDateTime>
#include <QGraphicsScene>
#include <QPainter>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

// The order "007" is the padded form of 7, which the "same number" case of
// pSetOrderPadsToThreeDigits() relies on, and "----" is how a row stores having no group.
// expireTime keeps its default here, so tests that check the remaining time set it themselves.
PItemData record(const QString& id, const QString& name = QStringLiteral("手机"))
{
    PItemData data;
    data.indexID = 11;
    data.id = id;
    data.order = QStringLiteral("007");
    data.name = name;
    data.group = QStringLiteral("----");
    data.online = 1;
    return data;
}

// Channels that a text colour takes out of the white background (bit 0 red, 1 green, 2 blue).
int darkChannels(QRgb pixel)
{
    // The threshold of 160 drops faint antialiased edges. Pure green (0, 255, 0) gives 1 | 4 = 5,
    // and so does green half blended into white (127, 255, 127), but a quarter blend (191, 255,
    // 191) gives 0 and counts as background.
    return (qRed(pixel) < 160 ? 1 : 0) | (qGreen(pixel) < 160 ? 2 : 0) | (qBlue(pixel) < 160 ? 4 : 0);
}

// The channel pattern most of the text pixels in the cell have; 0 when it is blank.
int dominantTextPattern(const QImage& image, const QRect& cell)
{
    // Clipping lets callers name a cell that reaches past the image, such as x 218 to 257 in an
    // image 250 wide. If nothing overlaps, the loops do not run and the result is 0.
    const QRect area = cell & image.rect();
    QMap<int, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (const int pattern = darkChannels(image.pixel(x, y)))
                ++counts[pattern];
        }
    }
    int best = 0;
    // Blank pixels are never counted, so 0 is no key of the map and can stand for "nothing chosen
    // yet". Keys come in ascending order and only a larger count replaces the choice, so a tie
    // goes to the smaller pattern.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!best || it.value() > counts.value(best))
            best = it.key();
    }
    return best;
}

// The row drawn as its view draws it, on white, at the scene origin.
QImage render(PListItem& row)
{
    QGraphicsScene scene;
    // The scene owns the row from here until removeItem().
    scene.addItem(&row);
    QImage image(250, 36, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Source and target have the same size, so one scene unit is one pixel and tests can use row
    // coordinates as image coordinates.
    scene.render(&painter, QRectF(image.rect()), QRectF(0, 0, 250, 36));
    painter.end();
    // Gives the row back to the caller. Otherwise the scene's destructor would delete it, although
    // the callers hold their rows on the stack.
    scene.removeItem(&row);
    return image;
}

// The first and last pixel rows holding text in the columns of `cell`.
QPair<int, int> inkRows(const QImage& image, const QRect& cell)
{
    // Both values stay -1 if the cell is blank. Unlike dominantTextPattern() this does not clip,
    // so the cell must lie inside the image.
    int first = -1;
    int last = -1;
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (darkChannels(image.pixel(x, y))) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

// A text colour is named by the channels it darkens, not by those it shows: red text keeps red and
// removes green and blue, hence 2 | 4 = 6, while cyan removes only red and gives 1.
constexpr int red = 2 | 4, green = 1 | 4, blue = 1 | 2, magenta = 2, cyan = 1;

} // namespace

class TestPListItem : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this once before the first test, so the colours are in place before a row is
    // painted.
    void initTestCase()
    {
        // Colours that tell the remaining-time states apart on a white background. The selected-row keys are
        // left out, as in the built-in themes: they fall back to the primary and white font colours.
        QMap<QString, QColor>& theme = themeColorMap();
        // Where a selected row falls back to the primary colour, white keeps that area out of the
        // pattern count; a dark colour there would outnumber the text pixels.
        theme.insert(QStringLiteral("ColorPrimary"), Qt::white);
        // This is the colour the "offline, selected" case expects.
        theme.insert(QStringLiteral("ColorFontWhite"), Qt::cyan);
        theme.insert(QStringLiteral("ColorListHoverBg"), Qt::white);
        // Black darkens all three channels and gives 7, which is none of the five named patterns.
        theme.insert(QStringLiteral("ColorListNomalFg"), Qt::black);
        theme.insert(QStringLiteral("ColorTimeOffline"), Qt::blue);
        theme.insert(QStringLiteral("ColorTimeOutdate"), Qt::red);
        theme.insert(QStringLiteral("ColorTimeWillOutdate"), Qt::green);
        theme.insert(QStringLiteral("ColorTimeNomal"), Qt::magenta);
    }

    // The registry and the main window connect and call rows by these texts.
    void namesOtherCodeUses_data()
    {
        QTest::addColumn<bool>("isSignal");
        QTest::addColumn<QByteArray>("signature");
        for (const char* name : {"selectedChanged(bool)", "groupChanged(const QString)", "nameChanged(const QString)",
                                 "orderChanged(const QString)", "visableChanged(bool)", "checkedChangedSig(bool,QString)",
                                 "selectedChangedSig(bool)"})
            QTest::newRow(name) << true << QByteArray(name);
        for (const char* name : {"clicked(QPoint)", "pSetSelected(bool)", "pSetChecked(bool)", "pSetGroup(QString)",
                                 "pSetName(QString)", "pSetOrder(int)", "pSetIndexID(int)", "pSetDataCenterID(int)",
                                 "pSetCustomTypeID(int)", "pSetVisable(bool)", "isPSelected()", "isChecked()", "id()",
                                 "ControlChanged(bool)"})
            QTest::newRow(name) << false << QByteArray(name);
    }

    void namesOtherCodeUses()
    {
        QFETCH(bool, isSignal);
        QFETCH(QByteArray, signature);
        // Normalizing turns "groupChanged(const QString)" into "groupChanged(QString)", the form
        // in which the meta object stores it. Without this step such a text would not be found.
        const QByteArray normalized = QMetaObject::normalizedSignature(signature.constData());
        const QMetaObject& meta = PListItem::staticMetaObject;
        // indexOfSlot() does not find methods that are merely Q_INVOKABLE, so getters such as id()
        // must stay declared as slots to pass.
        QVERIFY(isSignal ? meta.indexOfSignal(normalized.constData()) >= 0 : meta.indexOfSlot(normalized.constData()) >= 0);
    }

    // The hits at (-6, -6) and (25, 25) and the misses at x = -7 and x = 26 pin the left and right
    // borders to the pixel. Below, y = 27 misses and y = 26 is left open.
    void clickTogglesOnlyOnTheCheckBox_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("hit");
        QTest::newRow("lower right corner of the slack") << QPoint(25, 25) << true;
        QTest::newRow("upper left corner of the slack") << QPoint(-6, -6) << true;
        QTest::newRow("inside the box") << QPoint(10, 10) << true;
        QTest::newRow("right of the slack") << QPoint(26, 10) << false;
        QTest::newRow("below the slack") << QPoint(10, 27) << false;
        QTest::newRow("left of the slack") << QPoint(-7, 0) << false;
    }

    void clickTogglesOnlyOnTheCheckBox()
    {
        QFETCH(QPoint, pos);
        QFETCH(bool, hit);
        PListItem row(record(QStringLiteral("VM1")), 2, 10, 250, 36);
        QSignalSpy checked(&row, &PListItem::checkedChangedSig);
        QCOMPARE(row.clicked(pos), hit);
        // A new row starts unchecked, so one hit must leave it checked and a miss unchecked,
        // without a signal.
        QCOMPARE(row.isChecked(), hit);
        QCOMPARE(checked.count(), hit ? 1 : 0);
        if (hit)
            QCOMPARE(checked.first(), (QVariantList{true, QStringLiteral("VM1")}));
    }

    void pSetCheckedByNameFromAnotherThread()
    {
        PListItem row(record(QStringLiteral("VM2")), 2, 10, 250, 36);
        QSignalSpy checked(&row, SIGNAL(checkedChangedSig(bool, QString)));
        // The calls are only posted here, from the other thread. The repeated true checks that
        // setting the present state announces nothing.
        QThread* batch = QThread::create([&row] {
            for (bool state : {true, true, false})
                QMetaObject::invokeMethod(&row, "pSetChecked", Qt::QueuedConnection, Q_ARG(bool, state));
        });
        batch->start();
        // The thread must have ended before it is deleted, since destroying a running QThread
        // aborts the program.
        QVERIFY(batch->wait(5000));
        delete batch;
        // The posted calls run in the row's thread once this macro spins the event loop. Of true,
        // true, false the first and last change the state; as the second signal comes from the
        // last call, isChecked() can be read right afterwards.
        QTRY_COMPARE(checked.count(), 2);
        QCOMPARE(checked.at(0), (QVariantList{true, QStringLiteral("VM2")}));
        QCOMPARE(checked.at(1), (QVariantList{false, QStringLiteral("VM2")}));
        QVERIFY(!row.isChecked());
    }

    void pSetSelectedByNameAnnouncesOnce()
    {
        PListItem row(record(QStringLiteral("VM3")), 2, 10, 250, 36);
        QSignalSpy toTile(&row, SIGNAL(selectedChanged(bool)));
        // Both handlers append to one list, which records the order between the two signals; two
        // separate spies could not show it. The tile has to hear of the change before the
        // registry.
        QStringList order;
        connect(&row, &PListItem::selectedChanged, this, [&order](bool s) { order << QStringLiteral("tile %1").arg(s); });
        connect(&row, &PListItem::selectedChangedSig, this, [&order](bool s) { order << QStringLiteral("registry %1").arg(s); });

        // Called from the row's own thread, invokeMethod() runs the slot directly, so its effect
        // can be checked at once.
        QVERIFY(QMetaObject::invokeMethod(&row, "pSetSelected", Q_ARG(bool, true)));
        QVERIFY(QMetaObject::invokeMethod(&row, "pSetSelected", Q_ARG(bool, true)));
        QVERIFY(row.isSelected());
        QVERIFY(row.isPSelected());
        QCOMPARE(toTile.count(), 1);
        QCOMPARE(order, (QStringList{QStringLiteral("tile 1"), QStringLiteral("registry 1")}));
    }

    // Selections made by the view (rubber band, clearing on an empty click) or lost by hiding a row reach
    // the record and the registry at once; the row need not be painted.
    void everySelectionChangeReachesTheRecord()
    {
        // Declared before the row, so if a check fails and returns early, the row is destroyed
        // first and takes itself out of the scene.
        QGraphicsScene scene;
        PListItem row(record(QStringLiteral("VM4")), 2, 10, 250, 36);
        scene.addItem(&row);
        QSignalSpy toRegistry(&row, &PListItem::selectedChangedSig);

        QPainterPath band;
        band.addRect(0, 0, 100, 100);
        // The band covers only the left part of the row, which is enough because by default the
        // scene selects whatever its area touches.
        scene.setSelectionArea(band);
        QVERIFY(row.itemData().selected);
        scene.clearSelection();
        QVERIFY(!row.itemData().selected);

        row.pSetSelected(true);
        QSignalSpy visibility(&row, &PListItem::visableChanged);
        row.pSetVisable(false);
        QVERIFY(!row.itemData().selected);
        QCOMPARE(visibility.count(), 1);
        row.pSetSelected(true); // a hidden row cannot be selected
        QVERIFY(!row.isPSelected());
        // The four are band on, clear off, pSetSelected() on and hiding off. The attempt on the
        // hidden row adds none.
        QCOMPARE(toRegistry.count(), 4);
        QCOMPARE(toRegistry.last().first().toBool(), false);
        scene.removeItem(&row);
    }

    void pSetGroupStoresNoGroupAsDashes()
    {
        PListItem row(record(QStringLiteral("VM5")), 2, 10, 250, 36);
        QSignalSpy changed(&row, &PListItem::groupChanged);
        row.pSetGroup(QString());
        QCOMPARE(row.itemData().group, QStringLiteral("----"));
        row.pSetGroup(QString()); // "" still differs from the stored "----"
        row.pSetGroup(QStringLiteral("办公"));
        row.pSetGroup(QStringLiteral("办公"));
        // Both empty calls announce, the first "办公" is the third signal, and its repeat equals the
        // stored text and stays silent. The signal carries the text as passed, so the first one is
        // empty, not dashes.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.at(0).first().toString(), QString());
        QCOMPARE(changed.at(2).first().toString(), QStringLiteral("办公"));
    }

    void pSetOrderPadsToThreeDigits_data()
    {
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("announced");
        // The row already holds "007", so 7 changes nothing and no signal may come. Numbers longer
        // than three digits are kept whole.
        QTest::newRow("same number") << 7 << "007" << 0;
        QTest::newRow("short") << 12 << "012" << 1;
        QTest::newRow("long") << 1234 << "1234" << 1;
    }

    void pSetOrderPadsToThreeDigits()
    {
        QFETCH(int, order);
        QFETCH(QString, stored);
        QFETCH(int, announced);
        PListItem row(record(QStringLiteral("VM6")), 2, 10, 250, 36);
        QSignalSpy changed(&row, &PListItem::orderChanged);
        row.pSetOrder(order);
        QCOMPARE(row.itemData().order, stored);
        QCOMPARE(changed.count(), announced);
        if (announced)
            QCOMPARE(changed.first().first().toString(), stored);
    }

    void remainingTimeColourAndToolTip_data()
    {
        QTest::addColumn<qint64>("left");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("toolTip");
        QTest::addColumn<int>("colour");
        // The type qint64 carries over to the sums below. Cases written without it need a cast,
        // because QtTest checks each value against the type of its column. The extra 30 seconds in
        // each case keep the minutes steady if time moves on a little before the paint.
        const qint64 day = 86400;
        QTest::newRow("3 days 5 hours") << 3 * day + 5 * 3600 + 30 << true << false
                                        << QStringLiteral("剩余时间：3天5时0分") << green;
        QTest::newRow("2 hours 30 minutes") << qint64(2 * 3600 + 30 * 60 + 30) << true << false
                                            << QStringLiteral("剩余时间：0天2时30分") << green;
        QTest::newRow("40 minutes") << qint64(40 * 60 + 30) << true << false << QStringLiteral("剩余时间：0天0时40分")
                                    << green;
        QTest::newRow("10 days") << 10 * day + 30 << true << false << QStringLiteral("剩余时间：10天0时0分") << magenta;
        // Division cuts towards zero: -5430 seconds are 0 days and -1 hour, and the remaining
        // -1830 seconds are -30 minutes.
        QTest::newRow("expired") << qint64(-90 * 60 - 30) << true << false << QStringLiteral("剩余时间：0天-1时-30分")
                                 << red;
        // Being offline outranks the time left: the same 10 days that give magenta online give
        // blue here, and selection in turn outranks blue.
        QTest::newRow("offline") << 10 * day + 30 << false << false << QStringLiteral("[维护中]剩余时间：10天0时0分")
                                 << blue;
        QTest::newRow("offline, selected") << 10 * day + 30 << false << true
                                           << QStringLiteral("[维护中]剩余时间：10天0时0分") << cyan;
    }

    void remainingTimeColourAndToolTip()
    {
        QFETCH(qint64, left);
        QFETCH(bool, online);
        QFETCH(bool, selected);
        QFETCH(QString, toolTip);
        QFETCH(int, colour);
        PItemData data = record(QStringLiteral("VM7"));
        data.online = online ? 1 : 0;
        data.expireTime = ListClock::instance().now() + left;
        PListItem row(data, 0, 0, 250, 36);
        // Must come before render(), since the selection decides the text colour.
        row.pSetSelected(selected);
        const QImage image = render(row);
        QCOMPARE(row.toolTip(), toolTip);
        QCOMPARE(dominantTextPattern(image, QRect(218, 8, 40, 20)), colour);
    }

    void longNamesWrapOntoASecondLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wraps");
        QTest::newRow("short") << QStringLiteral("云手机") << false;
        QTest::newRow("wider than the cell") << QStringLiteral("一二三四五六七八九十一二") << true;
    }

    void longNamesWrapOntoASecondLine()
    {
        QFETCH(QString, name);
        QFETCH(bool, wraps);
        PListItem row(record(QStringLiteral("VM8"), name), 0, 0, 250, 36);
        const QImage image = render(row);
        // The first line must show ink in both cases, so an empty row cannot pass as "does not
        // wrap". The strip y = 29 to 34 then has ink only if a second line is drawn.
        QVERIFY(dominantTextPattern(image, QRect(59, 0, 93, 28)) != 0);
        QCOMPARE(dominantTextPattern(image, QRect(59, 29, 93, 6)) != 0, wraps);
    }
    // Number, name, group and remaining time sit on one line.
    void cellsShareOneLine()
    {
        // Digits share one height, so the first and last ink rows of the cells can be compared
        // directly.
        PItemData data = record(QStringLiteral("VM9"), QStringLiteral("123"));
        data.group = QStringLiteral("456");
        data.expireTime = ListClock::instance().now() + 10 * 86400 + 30;
        PListItem row(data, 0, 0, 250, 36);
        const QImage image = render(row);
        const auto number = inkRows(image, QRect(29, 0, 34, 36));
        // Without this check blank cells would agree with each other, as inkRows() gives -1 for
        // them.
        QVERIFY(number.first >= 0);
        for (const QRect& cell : {QRect(63, 0, 89, 36), QRect(160, 0, 53, 36)}) {
            const auto ink = inkRows(image, cell);
            QVERIFY2(qAbs(ink.first - number.first) <= 1 && qAbs(ink.second - number.second) <= 1,
                     qPrintable(QStringLiteral("%1-%2 against %3-%4").arg(ink.first).arg(ink.second)
                                    .arg(number.first).arg(number.second)));
        }
    }

    // The widest texts of the one-line cells: a four-digit number and a three-digit day count.
    void cellsHoldTheirWidestTexts_data()
    {
        // Widths and font are written out here and not read from PListItem, so a change to the
        // cells of the row must be repeated in this table.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("number") << QStringLiteral("1234") << 34;
        QTest::newRow("days") << QStringLiteral("999天") << 40;
        QTest::newRow("hours") << QStringLiteral("23时") << 40;
        QTest::newRow("minutes") << QStringLiteral("59分") << 40;
        QTest::newRow("expired") << QStringLiteral("过期") << 40;
    }

    void cellsHoldTheirWidestTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QVERIFY(visualcheck::textFits(text, QFont(QStringLiteral("Microsoft Yahei"), 9), QSizeF(width, 20)));
    }

    // A five-digit number stays whole (its last digit was cut off), and the name starts after it.
    void aLongNumberPushesTheNameAside()
    {
        // The two rows differ only in their name. The first image shows where the number ends, and
        // the first column where the images differ is where the name starts.
        PListItem numberOnly(record(QStringLiteral("VM1"), QString()), 0, 0, 250, 36);
        numberOnly.pSetOrder(12345);
        PListItem withName(record(QStringLiteral("VM1"), QStringLiteral("云")), 0, 0, 250, 36);
        withName.pSetOrder(12345);
        const QImage number = render(numberOnly);
        const QImage both = render(withName);
        int numberEnd = -1;
        int nameStart = -1;
        for (int x = 29; x < 152; ++x) {
            for (int y = 0; y < 36; ++y) {
                if (darkChannels(number.pixel(x, y)))
                    numberEnd = x;
                // Columns are the outer loop, so the first difference found is the leftmost one.
                if (nameStart < 0 && both.pixel(x, y) != number.pixel(x, y))
                    nameStart = x;
            }
        }
        QVERIFY(numberEnd > 0 && nameStart > 0);
        const qreal numberWidth = QFontMetricsF(QFont(QStringLiteral("Microsoft Yahei"), 9)).horizontalAdvance(QStringLiteral("12345"));
        // The advance width includes blank space beside the last digit, so 4 pixels may be
        // missing. With a width of 35 the ink must reach x = 60.
        QVERIFY2(numberEnd >= 29 + numberWidth - 4, qPrintable(QStringLiteral("number cut at %1").arg(numberEnd)));
        QVERIFY2(nameStart > numberEnd, qPrintable(QStringLiteral("name from %1, number to %2").arg(nameStart).arg(numberEnd)));
    }

    // Rows repainted at different moments of one minute show the same remaining time for the same expiry.
    void rowsPaintedApartAgree()
    {
        const QDateTime start(QDate(2030, 5, 1), QTime(10, 0, 0));
        HandClock clock(start);
        PItemData data = record(QStringLiteral("VM10"));
        data.expireTime = start.addDays(30).addSecs(10).toSecsSinceEpoch();
        PListItem first(data, 0, 0, 250, 36);
        render(first);
        // Now 29 days, 23:59:50 are left by plain subtraction, which would read 29天23时59分. The
        // expected 30天0时0分 requires both rows to count from the same moment within that minute.
        clock.moveTo(start.addSecs(20));
        PListItem second(data, 0, 0, 250, 36);
        render(second);
        QCOMPARE(second.toolTip(), first.toolTip());
        QCOMPARE(first.toolTip(), QStringLiteral("剩余时间：30天0时0分"));
    }

};

// The include below is needed because a class with Q_OBJECT is defined in a .cpp file, so its
// generated code has to be compiled along with it.
QTEST_MAIN(TestPListItem)
#include "tst_plistitem.moc"
