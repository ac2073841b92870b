// The floating tool strip and the count badge of a signed-in main window over two streaming phones: the strip
// beside the tile selected for direct operation (in room, at the screen's edges, at negative coordinates),
// hidden when no tile is, following the window's moves, its buttons reaching the wall and "Close" switching
// direct operation off; the badge beside the pointer over the wall and kept inside it.

#include "gltestmain.h"
#include "appoptions.h"
#include "coverwidget2.h"
#include "devicemanager.h"
#include "floatingwindow.h"
#include "floatnumwidget.h"
#include "mainwindowfixture.h"
#include "phone.h"
#include "phonefarm.h"
#include "phoneinput.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "plistview.h"
#include "servicedevices.h"
#include "viewmouse.h"
#include "visualcheck.h"

#include <QCheckBox>
#include <QPushButton>

using namespace mainwindowfixture;

namespace {

// Where the strip is expected along one axis.
enum Rule { AtTheTile, AtTheFarEdge, AtZero };

} // namespace

class TestMainWindowStrip : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList ids;

    PhonePanel* wall() const { return window->findChild<PhonePanel*>(QStringLiteral("graphicsView_table")); }
    FloatingWindow* strip() const { return window->toolStripWindow(); }
    std::shared_ptr<Phone> tile(int index) { return Device::DeviceManager::instance()->getPhone(ids.at(index)); }

    QPoint inWall(int index, QPointF inTile) { return wall()->mapFromScene(tile(index)->mapToScene(inTile)); }
    // The tile's bottom-left corner on the screen.
    QPoint tileCorner(int index)
    {
        return wall()->viewport()->mapToGlobal(inWall(index, tile(index)->boundingRect().bottomLeft()));
    }

    void moveWindow(QPoint place)
    {
        window->move(place);
        QTRY_COMPARE(window->pos(), place);
        QTRY_COMPARE(wall()->viewport()->mapToGlobal(QPoint(0, 0)), wall()->viewport()->mapTo(window.get(), QPoint(0, 0)) + place);
    }

    // "直接操作小屏" of the settings dialog.
    QCheckBox* directOpBox() const { return window->findChild<QCheckBox*>(QStringLiteral("cb_directOp")); }

    // With direct operation switched on in the settings, a click on the tile's frame selects it for the strip.
    void selectTile(int index)
    {
        directOpBox()->setChecked(true);
        QVERIFY(AppOptions::instance().cb_directOp.get());
        viewmouse::click(wall(), inWall(index, QPointF(50, 5)));
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.addStreamingPhones(2, ids);
        f.prepare();
        AppOptions::instance().rb_main_float.set(true);
        AppOptions::instance().cb_directOp.set(false);
        window = signedInWindow();
        showWithCheckedTiles(*window, ids);
        for (int i = 0; i < ids.size(); ++i)
            QTRY_VERIFY_WITH_TIMEOUT(tile(i)->isVisible(), 20000);
        // The rows arrived before the first show covered the wall; a list refresh uncovers it once the first scan
        // has ended.
        auto* list = window->findChild<PListView*>(QStringLiteral("graphicsView_list"));
        auto* cover = window->findChild<CoverWidget2*>();
        QTRY_VERIFY_WITH_TIMEOUT((list->refresh(), cover->isHidden()), 20000);
    }

    void cleanupTestCase() { window.reset(); }

    void cleanup()
    {
        directOpBox()->setChecked(false);
        moveWindow(QPoint(100, 100));
    }

    void startsHiddenAsAWindowOfItsOwn()
    {
        QVERIFY(strip());
        QVERIFY(strip()->isHidden());
        QVERIFY(strip()->isWindow());
        QCOMPARE(strip()->parentWidget(), window.get());
    }

    void besideTheSelectedTile_data()
    {
        QTest::addColumn<QPoint>("windowAt");
        QTest::addColumn<int>("xRule");
        QTest::addColumn<int>("yRule");
        QTest::newRow("room: at the tile's bottom-left corner") << QPoint(100, 100) << int(AtTheTile) << int(AtTheTile);
        QTest::newRow("past the right edge") << QPoint(1700, 100) << int(AtTheFarEdge) << int(AtTheTile);
        QTest::newRow("past the bottom edge") << QPoint(100, 1000) << int(AtTheTile) << int(AtTheFarEdge);
        QTest::newRow("left of and above the screen") << QPoint(-1150, -950) << int(AtZero) << int(AtZero);
    }

    void besideTheSelectedTile()
    {
        QFETCH(QPoint, windowAt);
        QFETCH(int, xRule);
        QFETCH(int, yRule);
        moveWindow(windowAt);
        selectTile(0);
        QVERIFY(strip()->isVisible());
        const QPoint corner = tileCorner(0);
        const QSize screen = QGuiApplication::primaryScreen()->virtualGeometry().size();
        const int x[] = {corner.x(), screen.width() - strip()->width(), 0};
        const int y[] = {corner.y(), screen.height() - strip()->height(), 0};
        // The case is what the row says it is.
        QCOMPARE(corner.x() > x[AtTheFarEdge], xRule == AtTheFarEdge);
        QCOMPARE(corner.y() < 0, yRule == AtZero);
        QCOMPARE(strip()->pos(), QPoint(x[xRule], y[yRule]));
        if (xRule == AtTheTile && yRule == AtTheTile) {
            QVERIFY(QTest::qWaitForWindowExposed(strip()));
            visualcheck::keepScreen(QStringLiteral("toolstrip-beside-tile"));
            VERIFY_LOOKS_RIGHT(strip());
        }

        // Direct operation off: the wall reports no selected tile, and the strip hides.
        directOpBox()->setChecked(false);
        QVERIFY(strip()->isHidden());
    }

    void followsTheWindowsMoves()
    {
        selectTile(1);
        const QPoint before = strip()->pos();
        QCOMPARE(before, tileCorner(1));
        moveWindow(QPoint(200, 150));
        QTRY_COMPARE(strip()->pos(), before + QPoint(100, 50));
    }

    void buttonsReachTheWall()
    {
        selectTile(1);
        // "Home" reaches the phone of the tile the strip is beside, as the Home key.
        const auto homeKeys = [this] {
            const QList<PhoneInput> keys = f.service.phones().journal(QStringLiteral("VM000002"), QStringLiteral("key"));
            return std::count_if(keys.cbegin(), keys.cend(),
                                 [](const PhoneInput& key) { return key.values == QVariantList{3, 172}; });
        };
        const auto before = homeKeys();
        QTest::mouseClick(strip()->findChild<QPushButton*>(QStringLiteral("Home")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(homeKeys(), before + 1, 20000);
    }

    void closeSwitchesDirectOperationOff()
    {
        selectTile(0);
        QVERIFY(strip()->isVisible());
        QTest::mouseClick(strip()->findChild<QPushButton*>(QStringLiteral("Close")), Qt::LeftButton);
        QVERIFY(!directOpBox()->isChecked());
        QVERIFY(!AppOptions::instance().cb_directOp.get());
        QVERIFY(strip()->isHidden());
    }

    void badgeBesideThePointer_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("room") << "room";
        QTest::newRow("at the right edge") << "right";
        QTest::newRow("at the bottom edge") << "bottom";
    }

    // The pointer's position in the wall, mapped through the widget tree into the window.
    void badgeBesideThePointer()
    {
        QFETCH(QString, where);
        QWidget* viewport = wall()->viewport();
        auto* badge = window->findChild<FloatNumWidget*>();
        const QPoint pointer = where == QLatin1String("room")    ? QPoint(200, 150)
                             : where == QLatin1String("right") ? QPoint(viewport->width() - 5, 150)
                                                                 : QPoint(200, viewport->height() - 5);
        viewmouse::move(wall(), pointer, Qt::NoButton);
        const QPoint expectedInWall = where == QLatin1String("room")    ? pointer + QPoint(15, 10)
                                    : where == QLatin1String("right") ? QPoint(viewport->width() - badge->width(), 160)
                                                                        : QPoint(215, viewport->height() - badge->height());
        QTRY_COMPARE(badge->pos(), viewport->mapTo(window.get(), expectedInWall));
        QVERIFY(QRect(QPoint(0, 0), viewport->size()).contains(QRect(expectedInWall, badge->size())));
    }
};

ORV_GL_TEST_MAIN(TestMainWindowStrip)
#include "tst_mainwindowstrip.moc"
