/*
 * Plays mouse, wheel and key events on a wall of tiles and checks the selection, the scrolling and
 * what the simulated phones receive. WallFixture builds the wall and names tiles by letter, and
 * its run method turns a line of text into mouse events. Tests that look at phones call stream
 * first, which connects tiles and empties the journals, then read them through inputs. settle
 * sends a marker key through each tile and waits until the journals hold it, and inputs leaves
 * that key out. The four phones are shared, so old entries would otherwise turn up in the next
 * test.
 */
#include "phonefarm.h"
#include "phonepanel.h"
#include "sharedmessagepool.h"
#include "testservice.h"

#include "gltestmain.h"
#include "viewmouse.h"
#include "visualcheck.h"

#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>

namespace {

// Order matters: the position is the tile's index and gives its letter, A to D. Tiles beyond these
// four have no simulated phone behind them.
const QStringList phoneIds{QStringLiteral("VM00000A"), QStringLiteral("VM00000B"), QStringLiteral("VM00000C"),
                           QStringLiteral("VM00000D")};
const QSize phoneSize(360, 640);
// The wall's keep-alive key, which the phones receive every 1500 ms whatever the test does.
const QVariantList heartbeat{2, 0};
// A key a test sends straight to tiles: once a phone logged it, it logged everything sent to it before.
const QVariantList marker{1, 44};

} // namespace

// A wall 1000 px wide with tiles A, B, C, ... in one row at x = 0, 108, 216, ... (101 x 191 each).
struct WallFixture {
    PhonePanel wall;
    // Declared after the wall and so released before it. Each entry is one share of its tile; a
    // test that wants a tile destroyed has to give up that share.
    QVector<std::shared_ptr<Phone>> tiles;

    explicit WallFixture(int count = 3, QSize size = QSize(1000, 600))
    {
        wall.resize(size);
        for (int i = 0; i < count; ++i) {
            const QString id =
                i < phoneIds.size() ? phoneIds[i] : QStringLiteral("VM%1").arg(i, 6, 10, QLatin1Char('0'));
            tiles << wall.addPhone(id, i, QStringLiteral("手机%1").arg(i), QString(), i, QRectF(0, 0, 101, 191));
            tiles.last()->setOnOff(true);
        }
        wall.show();
        wall.relayout();
    }

    QPoint at(int tile, QPointF inTile) const { return wall.mapFromScene(tiles[tile]->mapToScene(inTile)); }
    QPoint centre(int tile) const { return at(tile, tiles[tile]->boundingRect().center()); }
    QPoint header(int tile) const { return at(tile, QPointF(50, 5)); }
    // A point of the tile's live picture, given as a fraction of it.
    QPoint onPicture(int tile, QPointF fraction = QPointF(0.5, 0.5)) const
    {
        const TilePicture* picture = tiles[tile]->pictureWidget();
        const QRect shown = picture->viewportRect().translated(picture->pos());
        // Fractions outside 0 to 1 are allowed and give points beside the picture: y = -0.05 lies
        // a twentieth of its height above the top edge.
        return at(tile, shown.topLeft() + QPointF(shown.width() * fraction.x(), shown.height() * fraction.y()));
    }

    void select(const QStringList& names)
    {
        // Letters count from A, so L is tile 11. The tiles are selected directly, without mouse
        // events or the wall's click handling.
        for (const QString& name : names)
            tiles[name.at(0).unicode() - 'A']->setSelected(true);
    }

    QStringList selected() const
    {
        QStringList names;
        for (int i = 0; i < tiles.size(); ++i) {
            if (tiles[i]->isSelected())
                names << QString(QChar('A' + i));
        }
        return names;
    }

    // Named view points: a tile's centre ("A"), 9 px from it ("A9"), empty space right of the tiles ("E"),
    // 9 and 10 px from there ("E9", "E10"), between tiles B and C ("BC") and far below ("F").
    QPoint point(const QString& name) const
    {
        // Tile C ends at 216 + 101 = 317, so x = 400 is free on a wall of three. A fourth tile,
        // from 324 to 425, would cover it.
        const QPoint empty(400, 100);
        if (name == QLatin1String("E"))
            return empty;
        // Distances are the sum of both offsets: 5 + 4 = 9 stays below Qt's default drag distance
        // of 10, and 6 + 4 = 10 in the next case reaches it.
        if (name == QLatin1String("E9"))
            return empty + QPoint(-5, -4);
        if (name == QLatin1String("E10"))
            return empty + QPoint(-6, -4);
        // x = 150 is inside B, which spans 108 to 209. A band from E at 400 to here covers C and
        // part of B, and stays clear of A, which ends at 101.
        if (name == QLatin1String("BC"))
            return QPoint(150, 100);
        if (name == QLatin1String("F"))
            return QPoint(600, 450);
        // Has to come after the names above; E, E9, E10, BC and F would otherwise be read as tiles
        // E, B and F.
        const int tile = name.at(0).unicode() - 'A';
        return name.endsWith(QLatin1Char('9')) ? centre(tile) + QPoint(5, 4) : centre(tile);
    }

    // Runs steps such as "press A; ctrl-move BC; right-release A"; "dblclick A" sends what a double click
    // sends: press, release, double click, release.
    void run(const QString& script)
    {
        for (const QString& step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            // A step is an action and a point with exactly one space between them; an optional
            // prefix stands for one modifier or for the right button.
            const QStringList parts = step.trimmed().split(QLatin1Char(' '));
            QString action = parts[0];
            Qt::KeyboardModifiers modifiers = Qt::NoModifier;
            Qt::MouseButton button = Qt::LeftButton;
            if (action.startsWith(QLatin1String("ctrl-")))
                modifiers = Qt::ControlModifier;
            else if (action.startsWith(QLatin1String("shift-")))
                modifiers = Qt::ShiftModifier;
            else if (action.startsWith(QLatin1String("right-")))
                button = Qt::RightButton;
            action = action.section(QLatin1Char('-'), -1);
            const QPoint pos = point(parts[1]);
            // Modifiers go only to the double click itself, not to the click before it or the
            // release after it. An action that is not dblclick, press or move ends up as a
            // release.
            if (action == QLatin1String("dblclick")) {
                viewmouse::click(&wall, pos);
                viewmouse::send(&wall, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton, modifiers);
                viewmouse::release(&wall, pos);
            } else if (action == QLatin1String("press"))
                viewmouse::press(&wall, pos, button, modifiers);
            else if (action == QLatin1String("move"))
                viewmouse::move(&wall, pos, button, modifiers);
            else
                viewmouse::release(&wall, pos, button, modifiers);
        }
    }
};

class TestWallSelection : public QObject {
    Q_OBJECT
    TestService service;

    PhoneFarm& phones() { return service.phones(); }

    QList<QVariantList> inputs(int phone, const QString& kind)
    {
        // For keys, the wall's heartbeat and the marker of settle are left out. A test that sends
        // a press of Z itself would therefore not find it here.
        QList<QVariantList> values;
        for (const PhoneInput& input : phones().journal(phoneIds[phone], kind)) {
            if (kind != QLatin1String("key") || (input.values != heartbeat && input.values != marker))
                values.append(input.values);
        }
        return values;
    }

    // The first `count` tiles stream their simulated phones and show their pictures; journals start empty.
    void stream(WallFixture& f, int count)
    {
        QVERIFY(QTest::qWaitForWindowExposed(&f.wall));
        for (int i = 0; i < count; ++i)
            f.tiles[i]->creatCloudPhone(phones().phone(phoneIds[i]).connectionString());
        for (int i = 0; i < count; ++i) {
            const Phone& tile = *f.tiles[i];
            QTRY_VERIFY_WITH_TIMEOUT(tile.isSucReconnect(), 10000);
            // The connection comes first, then a frame size, then a visible picture; onPicture
            // needs all of it to give a useful point.
            QTRY_VERIFY_WITH_TIMEOUT(tile.pictureWidget()->frameSize().width() > 0, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!tile.pictureWidget()->isHidden(), 10000);
        }
        // All four phones, not just the first count: earlier tests may have left entries with the
        // others.
        for (const QString& id : phoneIds)
            phones().clearJournal(id);
    }

    // Waits until each tile's phone has logged everything the tile sent it so far.
    void settle(const QVector<std::shared_ptr<Phone>>& tiles)
    {
        for (const auto& tile : tiles)
            tile->cloudKeyEvent(1, Qt::Key_Z);
        for (const auto& tile : tiles) {
            // Found by id and not by position, since a test may have taken tiles out. The tile has
            // to belong to one of the four phones; for another id indexOf gives -1.
            const int phone = phoneIds.indexOf(tile->id());
            QTRY_VERIFY_WITH_TIMEOUT(markerLogged(phone), 5000);
        }
    }

    bool markerLogged(int phone)
    {
        // The raw journal, since inputs would leave the marker out.
        const QList<PhoneInput> keys = phones().journal(phoneIds[phone], QStringLiteral("key"));
        return std::any_of(keys.cbegin(), keys.cend(), [](const PhoneInput& key) { return key.values == marker; });
    }

    // A press and release on a tile's picture: that tile becomes the master tile.
    void tapPicture(WallFixture& f, int tile)
    {
        viewmouse::click(&f.wall, f.onPicture(tile));
        // Waits for press and release; if the journals were cleared before both are in, the late
        // one would be counted as the test's own input.
        QTRY_COMPARE_WITH_TIMEOUT(inputs(tile, QStringLiteral("touch")).size(), 2, 5000);
        QCOMPARE(f.wall.masterTile(), f.tiles[tile].get());
        for (const QString& id : phoneIds)
            phones().clearJournal(id);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        for (const QString& id : phoneIds)
            QCOMPARE(phones().addPhone(id, phoneSize, 10), id);
        sharedMessagePool()->setMaxThreadCount(5);
    }

    void selectionByMouse_data()
    {
        QTest::addColumn<QString>("option"); // "onlySelected", "keepSelected" or none
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("clears");      // clearSelectedSig
        QTest::addColumn<int>("rightClicks"); // pRightClicked(A, true)
        const QStringList none;
        QTest::newRow("click toggles on")
            << QString() << none << "press A; release A" << QStringList{"A"} << 0 << 0;
        QTest::newRow("click toggles off")
            << QString() << QStringList{"A", "B"} << "press A; release A" << QStringList{"B"} << 0 << 0;
        QTest::newRow("released on another tile")
            << QString() << none << "press A; release B" << none << 0 << 0;
        QTest::newRow("9 px keeps the click")
            << QString() << none << "press A; move A9; release A9" << QStringList{"A"} << 0 << 0;
        // Compare the next row: both end with nothing selected, but only the click raises
        // clearSelectedSig, while the band just covers no tile.
        QTest::newRow("9 px from empty space: a click there")
            << QString() << QStringList{"A"} << "press E; move E9; release E9" << none << 1 << 0;
        QTest::newRow("10 px from empty space: a band")
            << QString() << QStringList{"A"} << "press E; move E10; release E10" << none << 0 << 0;
        QTest::newRow("band replaces the selection")
            << QString() << QStringList{"A"} << "press E; move BC; release BC" << QStringList{"B", "C"} << 0 << 0;
        // The band covers B and C: B goes off, C comes on, and A outside it stays.
        QTest::newRow("ctrl band inverts what it covers")
            << QString() << QStringList{"A", "B"} << "ctrl-press E; ctrl-move BC; ctrl-release BC"
            << QStringList{"A", "C"} << 0 << 0;
        QTest::newRow("shift band adds")
            << QString() << QStringList{"A"} << "shift-press E; shift-move BC; shift-release BC"
            << QStringList{"A", "B", "C"} << 0 << 0;
        QTest::newRow("right click")
            << QString() << QStringList{"B"} << "right-press A; right-release A" << QStringList{"B"} << 0 << 1;
        QTest::newRow("click on empty space")
            << QString() << QStringList{"A", "B"} << "press F; release F" << none << 1 << 0;
        // A single click would leave A on; the whole double click leaves it off, unless
        // keepSelected is set as in the next row.
        QTest::newRow("double click")
            << QString() << none << "dblclick A" << none << 0 << 0;
        QTest::newRow("double click keeps the tile selected")
            << "keepSelected" << none << "dblclick A" << QStringList{"A"} << 0 << 0;
        // With onlySelected a click neither toggles a tile nor clears the selection.
        QTest::newRow("only selected: a click")
            << "onlySelected" << QStringList{"A"} << "press A; release A" << QStringList{"A"} << 0 << 0;
        QTest::newRow("only selected: empty space")
            << "onlySelected" << QStringList{"A"} << "press F; release F" << QStringList{"A"} << 0 << 0;
    }

    void selectionByMouse()
    {
        QFETCH(QString, option);
        QFETCH(QStringList, before);
        QFETCH(QString, steps);
        QFETCH(QStringList, after);
        QFETCH(int, clears);
        QFETCH(int, rightClicks);
        WallFixture f;
        f.select(before);
        f.wall.setOnlySelected(option == QLatin1String("onlySelected"));
        f.wall.setKeepSelected(option == QLatin1String("keepSelected"));
        f.wall.relayout();
        // Created after the setup, so that only signals raised by the steps are counted.
        QSignalSpy cleared(&f.wall, &PhonePanel::clearSelectedSig);
        QSignalSpy rightClicked(&f.wall, &PhonePanel::pRightClicked);
        f.run(steps);
        QCOMPARE(f.selected(), after);
        QCOMPARE(cleared.count(), clears);
        QCOMPARE(rightClicked.count(), rightClicks);
        for (const QList<QVariant>& signal : qAsConst(rightClicked)) {
            // The signal carries a QGraphicsItem pointer, so the tile is cast to that base before
            // the addresses are compared.
            QCOMPARE(signal.at(0).value<QGraphicsItem*>(), static_cast<QGraphicsItem*>(f.tiles[0].get()));
            QCOMPARE(signal.at(1).toBool(), true);
        }
    }

    void dragAboveTheTopScrolls()
    {
        WallFixture f(90, QSize(1000, 400));
        QVERIFY(QTest::qWaitForWindowExposed(&f.wall));
        QScrollBar* bar = f.wall.verticalScrollBar();
        QVERIFY(bar->maximum() > 500);
        // A multiple of the 5 px step, which the remainder check below depends on.
        bar->setValue(300);
        QSignalSpy counts(&f.wall, &PhonePanel::ViewItemsCountChanged);
        const QPoint start(f.wall.viewport()->width() - 3, 200); // right of the last column
        viewmouse::press(&f.wall, start);
        viewmouse::move(&f.wall, start + QPoint(-20, 0));
        viewmouse::move(&f.wall, QPoint(900, -20));
        viewmouse::move(&f.wall, QPoint(900, -30)); // still one timer
        // From 300 down to 250 takes ten steps of 5, which is why at least ten count signals are
        // expected.
        QTRY_VERIFY(bar->value() <= 250);
        QCOMPARE(bar->value() % 5, 0);
        QVERIFY(counts.count() >= 10); // one per step
        QCOMPARE(f.wall.autoScrollDirection(), 1);
        viewmouse::move(&f.wall, QPoint(900, 100)); // back inside: the timer stops
        QCOMPARE(f.wall.autoScrollDirection(), 0);
        viewmouse::move(&f.wall, QPoint(900, -20));
        QCOMPARE(f.wall.autoScrollDirection(), 1);
        // Released while still above the wall: letting go has to stop the timer without a move
        // back inside.
        viewmouse::release(&f.wall, QPoint(900, -20));
        QCOMPARE(f.wall.autoScrollDirection(), 0);
    }

    void wheelInDirectOperation_data()
    {
        QTest::addColumn<bool>("directOp");
        QTest::addColumn<bool>("onPicture");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("direct, on a picture: the tile takes it") << true << true << false;
        QTest::newRow("direct, on a tile's header") << true << false << true;
        QTest::newRow("not direct") << false << true << true;
    }

    void wheelInDirectOperation()
    {
        QFETCH(bool, directOp);
        QFETCH(bool, onPicture);
        QFETCH(bool, scrolls);
        WallFixture f(60, QSize(1000, 400));
        // Only tile A needs a live picture; the other 59 just make the wall tall enough to scroll.
        stream(f, 1);
        f.wall.setDiectOP(directOp);
        QScrollBar* bar = f.wall.verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        const QPoint pos = onPicture ? f.onPicture(0) : f.header(0);
        QWheelEvent wheel(pos, f.wall.viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(f.wall.viewport(), &wheel);
        QCOMPARE(bar->value() > 0, scrolls);
    }

    void directDragReachesTheSelectedPhonesOnce_data()
    {
        QTest::addColumn<bool>("sameMouse");
        QTest::addColumn<QPointF>("releaseAt"); // on A's picture, as a fraction of it
        QTest::addColumn<QList<int>>("reached");
        QTest::newRow("same_mouse on") << true << QPointF(0.5, 0.25) << QList<int>{0, 1, 2};
        QTest::newRow("same_mouse off") << false << QPointF(0.5, 0.25) << QList<int>{0};
        // Off the picture, on the tile's header: the finger is lifted all the same.
        QTest::newRow("released above the picture") << true << QPointF(0.5, -0.05) << QList<int>{0, 1, 2};
    }

    void directDragReachesTheSelectedPhonesOnce()
    {
        QFETCH(bool, sameMouse);
        QFETCH(QPointF, releaseAt);
        QFETCH(QList<int>, reached);
        WallFixture f(4);
        stream(f, 4);
        f.select({"A", "B", "C"}); // D is not selected
        f.wall.setDiectOP(true);
        f.wall.setControlMouse(sameMouse);
        QSignalSpy rightClicked(&f.wall, &PhonePanel::pRightClicked);
        viewmouse::press(&f.wall, f.onPicture(0, QPointF(0.5, 0.5)));
        viewmouse::move(&f.wall, f.onPicture(0, QPointF(0.5, 0.25)));
        viewmouse::release(&f.wall, f.onPicture(0, releaseAt));
        const QSize size = f.tiles[0]->stream()->size();
        // View positions are whole pixels and are converted to the stream's size, so a few pixels
        // of difference are allowed.
        const auto near = [](int value, int expected) { return qAbs(value - expected) <= 3; };
        for (int phone = 0; phone < 4; ++phone) {
            if (!reached.contains(phone))
                continue;
            // Exactly three entries per phone: 0 for the press, 2 for the move, 1 for the release.
            QTRY_COMPARE_WITH_TIMEOUT(inputs(phone, QStringLiteral("touch")).size(), 3, 5000);
            const QList<QVariantList> touches = inputs(phone, QStringLiteral("touch"));
            QCOMPARE(touches[0][0].toInt(), 0);
            QVERIFY(near(touches[0][1].toInt(), size.width() / 2) && near(touches[0][2].toInt(), size.height() / 2));
            QCOMPARE(touches[1][0].toInt(), 2);
            QVERIFY(near(touches[1][2].toInt(), size.height() / 4));
            // The release carries no position, just -1, -1 and no force, so it is the same
            // wherever the button was let go.
            QCOMPARE(touches[2], (QVariantList{1, -1, -1, 0.0}));
        }
        // Absence can be checked only after the phones have logged everything sent before, so the
        // unreached phones come last.
        settle(f.tiles);
        for (int phone = 0; phone < 4; ++phone) {
            if (!reached.contains(phone))
                QCOMPARE(inputs(phone, QStringLiteral("touch")), QList<QVariantList>());
        }
        QCOMPARE(f.selected(), (QStringList{"A", "B", "C"}));
        QCOMPARE(rightClicked.count(), 0);
    }

    void keysWithAutoRepeat()
    {
        WallFixture f;
        stream(f, 3);
        f.select({"A", "B", "C"});
        f.wall.setDiectOP(true);
        f.wall.setControlKey(true);
        // B becomes the master tile; the keys sent to the wall are expected at its phone and at
        // those of the other selected tiles.
        tapPicture(f, 1);
        // One real press and two auto-repeats; a repeat is logged as another press.
        for (bool repeat : {false, true, true}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), repeat);
            QApplication::sendEvent(&f.wall, &press);
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&f.wall, &release);
        // The first number is 1 for a press and 2 for the release, the second the phone's code for
        // A.
        const QList<QVariantList> expected{{1, 30}, {1, 30}, {1, 30}, {2, 30}};
        for (int phone = 0; phone < 3; ++phone)
            QTRY_COMPARE_WITH_TIMEOUT(inputs(phone, QStringLiteral("key")), expected, 5000);
    }

    void pasteShortcutAndButton_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::newRow("text") << QStringLiteral("粘贴 text");
        QTest::newRow("empty") << QString();
    }

    void pasteShortcutAndButton()
    {
        QFETCH(QString, clipboard);
        WallFixture f;
        stream(f, 3);
        f.select({"A", "B", "C"});
        f.wall.setDiectOP(true);
        f.wall.setControlKey(true);
        tapPicture(f, 0);
        QApplication::clipboard()->setText(clipboard);
        QCOMPARE(QApplication::clipboard()->text(), clipboard);

        // Ctrl+V: the text, even empty, through every phone's stream; not a key.
        QKeyEvent ctrlV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        QApplication::sendEvent(&f.wall, &ctrlV);
        // One entry holding one text. For an empty clipboard the entry is still there, with an
        // empty string.
        const QList<QVariantList> pasted{QVariantList{QVariant(clipboard)}};
        for (int phone = 0; phone < 3; ++phone)
            QTRY_COMPARE_WITH_TIMEOUT(inputs(phone, QStringLiteral("text")), pasted, 5000);

        // The button: the master tile's stream, the others' paste channel; nothing for an empty text.
        QSignalSpy channelB(f.tiles[1].get(), &Phone::VEXAPaste);
        QSignalSpy channelC(f.tiles[2].get(), &Phone::VEXAPaste);
        QSignalSpy channelA(f.tiles[0].get(), &Phone::VEXAPaste);
        f.wall.buttonClicked(QStringLiteral("Paste"));
        // A text reaches the master tile's phone a second time; an empty one adds nothing to what
        // Ctrl+V left.
        const QList<QVariantList> afterButton = clipboard.isEmpty() ? pasted : pasted + pasted;
        QTRY_COMPARE_WITH_TIMEOUT(inputs(0, QStringLiteral("text")), afterButton, 5000);
        QCOMPARE(channelA.count(), 0);
        QCOMPARE(channelB.count(), clipboard.isEmpty() ? 0 : 1);
        QCOMPARE(channelC.count(), channelB.count());
        if (!clipboard.isEmpty())
            QCOMPARE(channelB.first().at(0).toString(), clipboard);
        settle(f.tiles);
        for (int phone = 0; phone < 3; ++phone)
            QCOMPARE(inputs(phone, QStringLiteral("key")), QList<QVariantList>());
        QCOMPARE(inputs(1, QStringLiteral("text")), pasted);
    }

    void buttonsAndTheFloatingWindow()
    {
        WallFixture f;
        stream(f, 3);
        f.select({"A", "C"});
        f.wall.setDiectOP(true);
        f.wall.setControlKey(true);
        QSignalSpy position(&f.wall, &PhonePanel::selectedChanged);
        QSignalSpy installs(&f.wall, &PhonePanel::installAPK);
        viewmouse::click(&f.wall, f.header(1)); // the frame of B: the tool window follows B
        viewmouse::click(&f.wall, f.header(1));
        QCOMPARE(f.selected(), (QStringList{"A", "C"})); // two clicks on B: selected, then not
        QCOMPARE(position.count(), 1);
        QCOMPARE(position.first().at(0).toPoint(), f.at(1, f.tiles[1]->boundingRect().bottomLeft()));
        QCOMPARE(f.wall.floatTile(), f.tiles[1].get());
        f.wall.buttonClicked(QStringLiteral("Home"));
        f.wall.buttonClicked(QStringLiteral("Install"));
        QCOMPARE(installs.count(), 1);
        QCOMPARE(installs.first().at(0).toString(), phoneIds[1]);
        settle(f.tiles);
        // One {3, 172} each: Home reaches B because the tool window follows it, A and C because
        // they are selected. Install raises a signal for B only and sends no key.
        for (int phone = 0; phone < 3; ++phone)
            QCOMPARE(inputs(phone, QStringLiteral("key")), (QList<QVariantList>{{3, 172}}));
        // A narrower wall spreads its columns differently: the tool window follows B to its new place.
        const QPoint before = position.last().at(0).toPoint();
        f.wall.resize(600, 600);
        QTRY_COMPARE(position.count(), 2);
        QCOMPARE(position.last().at(0).toPoint(), f.at(1, f.tiles[1]->boundingRect().bottomLeft()));
        QVERIFY(position.last().at(0).toPoint() != before);
        f.wall.setDiectOP(false);
        // With direct operation off there is no tile to follow, which the wall reports as (-1,
        // -1).
        QCOMPARE(position.last().at(0).toPoint(), QPoint(-1, -1));
    }

    // Removed tiles get no more input, whether their device still holds them or they are gone.
    void removedTilesAreForgotten()
    {
        WallFixture f;
        stream(f, 3);
        f.select({"A", "B", "C"});
        f.wall.setDiectOP(true);
        f.wall.setControlMouse(true);
        f.wall.setControlKey(true);
        viewmouse::click(&f.wall, f.header(0)); // the tool window follows A
        // Taken now, since tile A leaves f.tiles below and the later moves need the same place.
        const QPoint onA = f.onPicture(0);
        viewmouse::press(&f.wall, onA); // held on A's picture, and replayed on B and C
        settle(f.tiles);
        for (int phone = 0; phone < 3; ++phone)
            QCOMPARE(inputs(phone, QStringLiteral("touch")).size(), 1);
        for (const QString& id : phoneIds)
            phones().clearJournal(id);

        // B and C move up to indices 0 and 1 of f.tiles, while the phone numbers below still
        // follow phoneIds.
        std::shared_ptr<Phone> held = f.tiles.takeFirst(); // its device still holds tile A
        f.wall.removePhone(phoneIds[0]);
        QVERIFY(!f.wall.masterTile());
        QVERIFY(!f.wall.floatTile());
        QKeyEvent key(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
        // The three ways input could still reach A: the held touch, the keyboard and the tool
        // window's buttons.
        const auto moveAndKey = [&](int dy) {
            viewmouse::move(&f.wall, onA + QPoint(0, dy));
            QApplication::sendEvent(&f.wall, &key);
            f.wall.buttonClicked(QStringLiteral("Task"));
        };
        moveAndKey(-20);
        // A's phone is still connected through held, so it can log the marker and show that
        // nothing else came.
        settle(QVector<std::shared_ptr<Phone>>{held} + f.tiles);

        // Gone for good: no pointer to it is left behind either.
        QPointer<Phone> gone(held.get());
        held.reset();
        // Waits, because the tile may be deleted only when the event loop runs.
        QTRY_VERIFY(gone.isNull());
        moveAndKey(-40);
        viewmouse::release(&f.wall, onA + QPoint(0, -40));
        settle(f.tiles);
        // B and C are still on the wall, yet their phones get nothing either: after the removal no
        // tile is the master or the followed one.
        for (int phone = 0; phone < 3; ++phone) {
            QCOMPARE(inputs(phone, QStringLiteral("touch")), QList<QVariantList>());
            QCOMPARE(inputs(phone, QStringLiteral("key")), QList<QVariantList>());
        }
    }

    void wallWithBandAndSelection()
    {
        WallFixture f(12);
        stream(f, 4);
        f.select({"B", "D", "L"});
        // The start lies right of the last column, which ends at 864 + 101 = 965. Nine tiles fit
        // into a row of 1000 px, so J, K and L make the second row.
        viewmouse::press(&f.wall, QPoint(980, 420), Qt::LeftButton, Qt::ShiftModifier);
        viewmouse::move(&f.wall, QPoint(970, 400), Qt::LeftButton, Qt::ShiftModifier);
        viewmouse::move(&f.wall, QPoint(700, 150), Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(f.selected(), (QStringList{"B", "D", "G", "H", "I", "L"}));
        QVERIFY(!f.wall.rubberBandRect().isEmpty());
        // Taken with the button still down, since the release takes the band away.
        visualcheck::keepPicture(&f.wall, QStringLiteral("wall_rubber_band"));
        viewmouse::release(&f.wall, QPoint(700, 150), Qt::LeftButton, Qt::ShiftModifier);
        QVERIFY(f.wall.rubberBandRect().isEmpty());
    }
};

ORV_GL_TEST_MAIN(TestWallSelection)
#include "tst_wallselection.moc"
