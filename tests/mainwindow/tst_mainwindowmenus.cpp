// The menus of the main window over the test service's devices: the selection rule of a right click, the
// entries' commands, the sort and level toggles and the operations menu's refusal.

#include "gltestmain.h"
#include "appoptions.h"
#include "devicemanager.h"
#include "mainwindowfixture.h"
#include "menuchoices.h"
#include "modaldriver.h"
#include "plistitem.h"
#include "scanthread.h"
#include "servicedevices.h"
#include "visualcheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>

using namespace mainwindowfixture;

namespace {

// The right-click table uses indexes 0 to 3, so it needs at least four phones.
constexpr int rowCount = 4;

// The entry of this text, chosen as a click in the open menu would choose it.
void pick(MenuChoices& choices, const QString& text)
{
    // The text is searched in this menu object, so a menu built earlier is picked from with the
    // ticks it has. A failed check below returns from this helper only; the calling test runs on.
    QAction* action = choices.find(text);
    QVERIFY2(action, qPrintable(text));
    // Triggering flips the tick of a checkable entry and emits its signals, as a click would,
    // before the entry is handed on as the choice.
    action->activate(QAction::Trigger);
    choices.choose(action);
}

} // namespace

// The fixture and its phones last for the whole class, while each test function and data row gets
// a window of its own.
class TestMainWindowMenus : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    // Filled once from the service; the tests name a phone by its index here, not by its place in
    // the window's list.
    QStringList ids;

    QSharedPointer<PListItem> row(int index) { return listRow(ids.at(index)); }

    // The indexes come out ascending whatever order the rows were selected in, so expected lists
    // have to be written ascending too.
    QList<int> selectedRows()
    {
        QList<int> rows;
        for (int i = 0; i < ids.size(); ++i) {
            if (row(i)->isSelected())
                rows << i;
        }
        return rows;
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.service.devices().addRows(rowCount);
        ids = f.service.devices().ids();
    }

    void init()
    {
        f.prepare();
        window = signedInWindow();
        window->show();
        // The tests look rows up by device id straight away, so the list has to be filled first.
        waitForRows(ids);
    }

    void cleanup() { window.reset(); }

    void rightClickSelection_data()
    {
        QTest::addColumn<QList<int>>("selectedBefore");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QList<int>>("selectedAfter");
        QTest::addColumn<bool>("multi");
        // A click outside the selection replaces it: with 0, 1 and 2 selected, a click on 3 leaves
        // 3 alone and a single-phone target.
        QTest::newRow("an unselected phone while three others are") << QList<int>{0, 1, 2} << 3 << QList<int>{3} << false;
        // A click inside a selection of several keeps all of it, which is the one case with a
        // multi target.
        QTest::newRow("one of three selected") << QList<int>{0, 1, 2} << 1 << QList<int>{0, 1, 2} << true;
        QTest::newRow("the only selected") << QList<int>{2} << 2 << QList<int>{2} << false;
        QTest::newRow("nothing selected") << QList<int>{} << 0 << QList<int>{0} << false;
    }

    void rightClickSelection()
    {
        QFETCH(QList<int>, selectedBefore);
        QFETCH(int, clicked);
        QFETCH(QList<int>, selectedAfter);
        QFETCH(bool, multi);
        // This only adds to the selection, so it counts on the new window starting with none.
        for (int i : selectedBefore)
            row(i)->pSetSelected(true);
        const MainWindow::MenuTarget target = window->selectForMenu(row(clicked).data(), false);
        QVERIFY(target.valid);
        QCOMPARE(target.id, ids.at(clicked));
        QCOMPARE(target.multi, multi);
        QCOMPARE(selectedRows(), selectedAfter);
    }

    void copyingIds()
    {
        for (int i : {0, 1, 2})
            row(i)->pSetSelected(true);
        auto menu = window->multiMenu(ids.at(1));
        // The single entry copies the phone the menu was opened for, index 1, although three are
        // selected.
        pick(*menu, QStringLiteral("复制云机编号"));
        QCOMPARE(QApplication::clipboard()->text(), ids.at(1));
        pick(*menu, QStringLiteral("批量复制编号"));
        // The batch entry copies the selected ids 0, 1 and 2 in list order, one per line, without
        // a trailing line break.
        QCOMPARE(QApplication::clipboard()->text(), QStringList(ids.mid(0, 3)).join(QLatin1Char('\n')));
    }

    void refreshOnlyFromTheWall()
    {
        QVERIFY(window->singleMenu(ids.at(0), true)->find(QStringLiteral("刷新")));
        QVERIFY(!window->singleMenu(ids.at(0), false)->find(QStringLiteral("刷新")));
    }

    // A context menu's sort entry chosen twice returns to the default order; the sort menu's stays.
    void sortAndLevelToggles()
    {
        // Round 1 sets sort type 1, round 2 chooses the same entry again and gets 0. Each round
        // builds a new menu.
        for (int round : {1, 2}) {
            pick(*window->singleMenu(ids.at(0), false), QStringLiteral("按到期时间升序"));
            QCOMPARE(window->currentSortType(), round == 1 ? 1 : 0);
        }
        // Starts from 0 as left by the loop above; the second choice must not switch the sorting
        // off.
        for (int round = 0; round < 2; ++round) {
            pick(*window->sortMenu(), QStringLiteral("按到期时间升序"));
            QCOMPARE(window->currentSortType(), 1);
        }
        pick(*window->sortMenu(), QStringLiteral("默认排序"));
        QCOMPARE(window->currentSortType(), 0);
        // The level filter, unlike the sorting, toggles in both kinds of menu: here 3 then 0,
        // below 4 then 0.
        for (int expected : {3, 0}) {
            pick(*window->multiMenu(ids.at(0)), QStringLiteral("仅显示优选版设备"));
            QCOMPARE(window->currentFilterVipType(), expected);
        }
        pick(*window->sortMenu(), QStringLiteral("仅显示定制型设备"));
        QCOMPARE(window->currentFilterVipType(), 4);
        pick(*window->sortMenu(), QStringLiteral("仅显示定制型设备"));
        QCOMPARE(window->currentFilterVipType(), 0);
    }

    void allTypeChoiceIsKept()
    {
        IntOption& allType = AppOptions::instance().cBox_AllType;
        pick(*window->allTypeMenu(), QStringLiteral("已投屏设备"));
        QCOMPARE(allType.get(), 1);
        // A newly built menu is asked, so the tick has to come from the stored option. The option
        // outlives the window, and the test ends with it back at 0.
        QVERIFY(window->allTypeMenu()->find(QStringLiteral("已投屏设备"))->isChecked());
        pick(*window->allTypeMenu(), QStringLiteral("所有设备"));
        QCOMPARE(allType.get(), 0);
    }

    void secondaryFrameRateIsKept()
    {
        IntOption& level = AppOptions::instance().cb_secondScreenFPS;
        pick(*window->multiMenu(ids.at(0)), QStringLiteral("高fps"));
        // 高fps stores level 2 and 低fps level 0.
        QCOMPARE(level.get(), 2);
        QVERIFY(window->multiMenu(ids.at(0))->find(QStringLiteral("高fps"))->isChecked());
        pick(*window->multiMenu(ids.at(0)), QStringLiteral("低fps"));
        QCOMPARE(level.get(), 0);
        QVERIFY(!window->singleMenu(ids.at(0), true)->find(QStringLiteral("低fps"))); // several phones only
    }

    void cancelCastingUnticksTheHeader()
    {
        auto* header = window->findChild<QCheckBox*>(QStringLiteral("checkBox"));
        header->setChecked(true);
        pick(*window->multiMenu(ids.at(0)), QStringLiteral("取消投屏"));
        QVERIFY(!header->isChecked());
    }

    void menusLookedAt()
    {
        for (int i : {0, 1})
            row(i)->pSetSelected(true);
        const QPoint at = window->mapToGlobal(QPoint(400, 150));
        const std::pair<std::unique_ptr<MenuChoices>, const char*> menus[] = {
            {window->multiMenu(ids.at(0)), "menu_phones"},
            {window->operatesMenu(), "menu_operations"},
        };
        for (const auto& [choices, name] : menus) {
            QMenu* menu = choices->menu();
            menu->popup(at);
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            if (QAction* secondary = choices->find(QStringLiteral("副屏"))) { // its submenu open beside it
                menu->setActiveAction(secondary);
                // An action's geometry is relative to its menu, so its top right corner is mapped
                // to the screen to place the submenu beside the entry.
                secondary->menu()->popup(menu->mapToGlobal(menu->actionGeometry(secondary).topRight()));
                QVERIFY(QTest::qWaitForWindowExposed(secondary->menu()));
            }
            QTest::qWait(100);
            visualcheck::keepScreen(QLatin1String(name));
            menu->close();
        }
    }

    // Only phones in maintenance selected: the warning, no menu.
    void operationsNeedAnOperablePhone()
    {
        // This changes the service's answer only; the window's device learns of it from the scan
        // requested below.
        f.service.devices().setStatus(ids.at(0), 0x10);
        QSharedPointer<Device::DevicePhone> dev;
        Device::DeviceManager::instance()->getDeviceById(ids.at(0), dev);
        // Queued, so the call returns before the scan has run, and the state is polled afterwards.
        QMetaObject::invokeMethod(ScanThread::instance(), "scanCloudDevice", Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(dev->getDeviceState() & DeviceMaintenance, 15000);
        row(0)->pSetSelected(true);
        QString warning;
        // Set up before the click, because the modal box holds the click until it is closed. The
        // text is collected first, then closing the box lets the test go on.
        onModal(this, [&warning](QWidget* box) {
            for (const QLabel* label : box->findChildren<QLabel*>())
                warning += label->text();
            box->close();
        });
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("pushButton_Operates")), Qt::LeftButton);
        QVERIFY2(warning.contains(QStringLiteral("请先选择可以操作的设备")), qPrintable(warning));
        QVERIFY(!QApplication::activePopupWidget());
        // The service is shared by the whole class, so the phone is made operable again for later
        // tests.
        f.service.devices().setStatus(ids.at(0), 0);
    }
};

ORV_GL_TEST_MAIN(TestMainWindowMenus)
#include "tst_mainwindowmenus.moc"
