// Device groups in the signed-in main window against the test service, "set_cloud.ini" in a temporary folder
// and the hot keys on the stand-in's test back end: rows and counts, adding, renaming and deleting groups,
// hot keys, moving phones, single and multiple filtering and the device reload.

#include "gltestmain.h"
#include "appoptions.h"
#include "groupsfixture.h"
#include "heldlock.h"
#include "ticks.h"
#include "menuchoices.h"
#include "pcombobox.h"
#include "plistitem.h"
#include "qxtglobalshortcut.h"
#include "settingssaver.h"
#include "switchbutton.h"
#include "visualcheck.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWidget>

using namespace groupsfixture;

namespace {

const QKeySequence refusedKey(QStringLiteral("Ctrl+Alt+9"));

bool press(const QString& key)
{
    return QxtGlobalShortcut::simulateActivation(QKeySequence(key, QKeySequence::PortableText));
}

// The hot key of group `id` as the account's service keeps it, for the user's other computers.
QString serviceKey(GroupsFixture& g, int id)
{
    const QByteArray keys = g.f.service.account().config(QStringLiteral("groupKey")).toUtf8();
    return QJsonDocument::fromJson(keys).object().value(QString::number(id)).toString();
}

} // namespace

class TestMainWindowGroups : public QObject {
    Q_OBJECT
    GroupsFixture g;
    std::unique_ptr<NoticeWatcher> notices;

    QComboBox* combo() { return g.combo(); }
    PComboBox* groupFilter() { return g.window->findChild<PComboBox*>(); }
    // The groups' registrations (the settings dialog holds keys of its own).
    QList<QxtGlobalShortcut*> groupShortcuts() { return g.window->findChildren<QxtGlobalShortcut*>(QString(), Qt::FindDirectChildrenOnly); }
    void waitForStart() { QTRY_COMPARE_WITH_TIMEOUT(g.rows(), startRows, 15000); }

private slots:
    void initTestCase()
    {
        QxtGlobalShortcut::setTestBackend(true, {refusedKey});
        g.start();
    }

    void init() { notices = std::make_unique<NoticeWatcher>(); }

    void cleanup()
    {
        notices.reset();
        g.window.reset();
        AppOptions::instance().groupsSelect.set(false);
    }

    // The first scan's end loads the groups and counts them; the group filter holds the same rows.
    void rowsCountTheGroups()
    {
        g.prepare();
        waitForStart();
        QTRY_COMPARE(groupFilter()->count(), 4); // "全部分组" and the three rows from "未分组" on
        for (int row = 1; row < 4; ++row)
            QCOMPARE(groupFilter()->itemText(row), QString()); // the rows are check boxes
        const QStringList keys{QStringLiteral("全部"), QStringLiteral("noGroup"), QStringLiteral("游戏组"),
                               QStringLiteral("办公组")};
        for (int row = 0; row < 4; ++row)
            QCOMPARE(g.window->groupKeyAt(row), keys[row]);
        QCOMPARE(combo()->itemData(2).toInt(), 3);
        QCOMPARE(combo()->itemData(3).toInt(), 4);

        // The single-group filter: a row leaves its phones visible, row 0 all of them.
        const int visibleByRow[] = {4, 1, 2, 1};
        for (int row : {2, 1, 3, 0}) {
            combo()->setCurrentIndex(row);
            QTRY_COMPARE(g.visibleDevices(), visibleByRow[row]);
        }
    }

    void addRenameAndDelete()
    {
        g.prepare();
        waitForStart();
        g.answerGroupEdit(QStringLiteral("新组"), QStringLiteral("Ctrl+Alt+5"));
        g.click("btn_add");
        QTRY_COMPARE(g.rows().value(4), QStringLiteral("新组(0)"));
        QCOMPARE(combo()->itemData(4).toInt(), 5);
        QCOMPARE(g.f.service.account().groups().last(), qMakePair(5, QStringLiteral("新组")));
        QCOMPARE(readGroupsFile().size(), 3);
        QCOMPARE(readGroupsFile().last().key, QStringLiteral("Ctrl+Alt+5"));
        QTRY_COMPARE(serviceKey(g, 5), QStringLiteral("Ctrl+Alt+5"));
        QVERIFY(press(QStringLiteral("Ctrl+Alt+5")));
        QCOMPARE(combo()->currentIndex(), 4);

        // Renamed with its key replaced: the count stays, only the new key selects it.
        g.answerGroupEdit(QStringLiteral("改名(1)"), QStringLiteral("Ctrl+Alt+6"));
        g.click("btn_Fixed");
        QTRY_COMPARE(g.rows().value(4), QStringLiteral("改名(1)(0)"));
        QCOMPARE(g.window->groupKeyAt(4), QStringLiteral("改名(1)"));
        QCOMPARE(g.f.service.account().groups().last().second, QStringLiteral("改名(1)"));
        QTRY_COMPARE(readGroupsFile().last().key, QStringLiteral("Ctrl+Alt+6"));
        QCOMPARE(readGroupsFile().last().name, QStringLiteral("改名(1)"));
        QTRY_COMPARE(serviceKey(g, 5), QStringLiteral("Ctrl+Alt+6"));
        combo()->setCurrentIndex(0);
        QVERIFY(!press(QStringLiteral("Ctrl+Alt+5")));
        QVERIFY(press(QStringLiteral("Ctrl+Alt+6")));
        QCOMPARE(combo()->currentIndex(), 4);

        // Renaming a group with phones takes them along.
        combo()->setCurrentIndex(2);
        g.answerGroupEdit(QStringLiteral("玩家组"), QString());
        g.click("btn_Fixed");
        QTRY_COMPARE(g.rows().value(2), QStringLiteral("玩家组(2)"));
        QCOMPARE(g.device(0)->getGroup(), QStringLiteral("玩家组"));

        // Deleted without a question: its phones are left without group, row 0 is selected, the file shrinks.
        g.click("btn_del");
        QTRY_COMPARE(g.rows(), (QStringList{QStringLiteral("全部(4)"), QStringLiteral("未分组(3)"),
                                            QStringLiteral("办公组(1)"), QStringLiteral("改名(1)(0)")}));
        QCOMPARE(combo()->currentIndex(), 0);
        QCOMPARE(g.device(0)->getGroup(), QStringLiteral("----"));
        QTRY_COMPARE(readGroupsFile().size(), 2);
        QCOMPARE(readGroupsFile().first().name, QStringLiteral("办公组"));
    }

    // A refusal, a service that does not answer, a blank or taken name: the list, the rows and the file stay.
    void failuresChangeNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("notice");
        const QString refusal = QStringLiteral("分组名称不合法");
        QTest::newRow("add refused") << "btn_add" << 0 << "三组" << refusal << true << refusal;
        QTest::newRow("add unanswered") << "btn_add" << 0 << "三组" << QString() << false << "服务器没有应答，请稍后再试";
        QTest::newRow("add blank") << "btn_add" << 0 << "  " << QString() << true << "分组名称不能为空！";
        QTest::newRow("add empty") << "btn_add" << 0 << "" << QString() << true << "分组名称不能为空！";
        QTest::newRow("add taken") << "btn_add" << 0 << "办公组" << QString() << true << "办公组已经存在！";
        QTest::newRow("add no-group name") << "btn_add" << 0 << "未分组" << QString() << true << "未分组已经存在！";
        QTest::newRow("rename refused") << "btn_Fixed" << 2 << "三组" << refusal << true << refusal;
        QTest::newRow("rename unanswered") << "btn_Fixed" << 2 << "三组" << QString() << false
                                           << "服务器没有应答，请稍后再试";
        QTest::newRow("rename blank") << "btn_Fixed" << 2 << " " << QString() << true << "分组名称不能为空！";
        QTest::newRow("rename taken") << "btn_Fixed" << 2 << "办公组" << QString() << true << "修改失败，此名称已经存在";
        QTest::newRow("delete refused") << "btn_del" << 2 << "" << refusal << true << refusal;
        QTest::newRow("delete unanswered") << "btn_del" << 2 << "" << QString() << false << "服务器没有应答，请稍后再试";
        QTest::newRow("delete all") << "btn_del" << 0 << "" << QString() << true << "全部 为默认，无法删除!";
        QTest::newRow("delete no group") << "btn_del" << 1 << "" << QString() << true << "未分组 为默认，无法删除!";
    }

    void failuresChangeNothing()
    {
        QFETCH(QString, button);
        QFETCH(int, row);
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        QFETCH(bool, answers);
        QFETCH(QString, notice);
        g.prepare({{3, QStringLiteral("游戏组"), QStringLiteral("Ctrl+Alt+1")}});
        waitForStart();
        const QString fileBefore = fileText();
        const auto groupsBefore = g.f.service.account().groups();
        g.f.service.account().setGroupRefusal(refusal);
        for (const QString& route : {QStringLiteral("/api/user/AddGroup"), QStringLiteral("/api/user/UpdateGroup"),
                                     QStringLiteral("/api/user/DeleteGroup")})
            g.f.service.setFault(route, answers ? TestService::Fault::None : TestService::Fault::EmptyBody);
        combo()->setCurrentIndex(row);
        if (button != QLatin1String("btn_del"))
            g.answerGroupEdit(name, QStringLiteral("Ctrl+Alt+7"));
        g.click(qPrintable(button));
        QTRY_VERIFY2(notices->contains(notice), qPrintable(notices->shown.join(QLatin1Char('\n'))));
        QCOMPARE(g.rows(), startRows);
        QCOMPARE(combo()->currentIndex(), row);
        QCOMPARE(fileText(), fileBefore);
        QCOMPARE(g.f.service.account().groups(), groupsBefore);
        QCOMPARE(g.device(0)->getGroup(), QStringLiteral("游戏组"));
        QVERIFY(!press(QStringLiteral("Ctrl+Alt+7")));
        combo()->setCurrentIndex(0);
        QVERIFY(press(QStringLiteral("Ctrl+Alt+1")));
        QCOMPARE(combo()->currentIndex(), 2);
        for (const QString& route : {QStringLiteral("/api/user/AddGroup"), QStringLiteral("/api/user/UpdateGroup"),
                                     QStringLiteral("/api/user/DeleteGroup")})
            g.f.service.setFault(route, TestService::Fault::None);
    }

    // Keys loaded from the file select their rows, also after rows above were deleted; changing a key leaves
    // only the new one, clearing it none; a refused key is not taken over; a reload releases every key.
    void hotKeys()
    {
        g.prepare({{3, QStringLiteral("游戏组"), QStringLiteral("Ctrl+Alt+1")},
                   {4, QStringLiteral("办公组"), QStringLiteral("Ctrl+Alt+2")}},
                  QStringLiteral("Ctrl+Alt+0"));
        waitForStart();
        QVERIFY(press(QStringLiteral("Ctrl+Alt+2")));
        QCOMPARE(combo()->currentIndex(), 3);
        QVERIFY(press(QStringLiteral("Ctrl+Alt+0")));
        QCOMPARE(combo()->currentIndex(), 0);

        // "全部": its key replaced, then cleared; an unchanged key saves nothing.
        g.answerGroupEdit(QStringLiteral("全部"), QStringLiteral("Ctrl+Alt+A"));
        g.click("btn_Fixed");
        QTRY_VERIFY(press(QStringLiteral("Ctrl+Alt+A")));
        QVERIFY(!press(QStringLiteral("Ctrl+Alt+0")));
        QTRY_VERIFY(fileText().contains(QStringLiteral("groupAllKey=Ctrl+Alt+A")));
        g.answerGroupEdit(QStringLiteral("全部"), QString());
        g.click("btn_Fixed");
        QTRY_VERIFY(!press(QStringLiteral("Ctrl+Alt+A")));
        QTRY_VERIFY(fileText().contains(QStringLiteral("groupAllKey=\n")) || fileText().contains(QStringLiteral("groupAllKey=\r\n")));

        // A key the system refuses: the old key stays registered and stored, and the user is told.
        combo()->setCurrentIndex(2);
        g.answerGroupEdit(QStringLiteral("游戏组"), refusedKey.toString(QKeySequence::PortableText));
        g.click("btn_Fixed");
        QTRY_VERIFY(notices->contains(QStringLiteral("注册分组切换热键(Ctrl+Alt+9)失败！")));
        combo()->setCurrentIndex(0);
        QVERIFY(press(QStringLiteral("Ctrl+Alt+1")));
        QCOMPARE(combo()->currentIndex(), 2);
        QCOMPARE(readGroupsFile().first().key, QStringLiteral("Ctrl+Alt+1"));

        // The group above "办公组" goes: its key then selects the row that moved up; the deleted group's key
        // does nothing.
        g.click("btn_del");
        QTRY_COMPARE(g.rows().size(), 3);
        QVERIFY(!press(QStringLiteral("Ctrl+Alt+1")));
        QVERIFY(press(QStringLiteral("Ctrl+Alt+2")));
        QCOMPARE(combo()->currentIndex(), 2);

        // A reload gives every key back before the file's keys are registered again.
        QVERIFY(!groupShortcuts().isEmpty());
        QPointer<QObject> old(groupShortcuts().first());
        g.click("btn_wifi");
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 15000);
        const auto shortcutKeys = [this] {
            QStringList keys;
            for (const QxtGlobalShortcut* shortcut : groupShortcuts())
                keys << shortcut->shortcut().toString(QKeySequence::PortableText);
            return keys;
        };
        QTRY_COMPARE(shortcutKeys(), QStringList{QStringLiteral("Ctrl+Alt+2")});
        QVERIFY(press(QStringLiteral("Ctrl+Alt+2")));
    }

    // A group the service no longer lists keeps its entry and key in the file, without its name (it may come
    // back), but gets no row and holds no hot key: the key is free for another group.
    void groupGoneFromTheServiceHoldsNoHotKey()
    {
        g.prepare({{3, QStringLiteral("游戏组"), QStringLiteral("Ctrl+Alt+1")},
                   {4, QStringLiteral("办公组"), QStringLiteral("Ctrl+Alt+2")}});
        waitForStart();
        QVERIFY(press(QStringLiteral("Ctrl+Alt+2")));
        g.f.service.account().setGroups({{3, QStringLiteral("游戏组")}});
        g.click("btn_wifi");
        QTRY_COMPARE_WITH_TIMEOUT(g.rows().size(), 3, 15000);
        const QList<StoredEntry> entries = readGroupsFile();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[1].id, 4);
        QCOMPARE(entries[1].name, QString());
        QCOMPARE(entries[1].key, QStringLiteral("Ctrl+Alt+2"));
        QCOMPARE(groupShortcuts().size(), 1);
        QCOMPARE(groupShortcuts().first()->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Alt+1"));
        QVERIFY(!press(QStringLiteral("Ctrl+Alt+2")));

        combo()->setCurrentIndex(2);
        g.answerGroupEdit(QStringLiteral("游戏组"), QStringLiteral("Ctrl+Alt+2"));
        g.click("btn_Fixed");
        QTRY_COMPARE(readGroupsFile().first().key, QStringLiteral("Ctrl+Alt+2"));
        combo()->setCurrentIndex(0);
        QVERIFY(press(QStringLiteral("Ctrl+Alt+2")));
        QCOMPARE(combo()->currentIndex(), 2);
        QVERIFY(notices->shown.isEmpty());
    }

    // The chosen phones go into a group and out of all groups; with nothing chosen the call carries no devices
    // and nothing changes.
    void movingPhones()
    {
        g.prepare();
        waitForStart();
        const QString route = QStringLiteral("/api/user/ChangeDevicesGroup");
        g.f.service.clearRequests();
        // The counts can be whole before the scan has given each device its group (an earlier test moved this
        // one): its group is read once the scan has set it.
        const QString ungrouped = QStringLiteral("----");
        QTRY_COMPARE_WITH_TIMEOUT(g.device(3)->getGroup(), ungrouped, 15000);
        QVERIFY(QMetaObject::invokeMethod(g.window.get(), "moveSelectedToGroup", Q_ARG(QString, QStringLiteral("办公组"))));
        QTRY_COMPARE(g.f.service.requests(route).size(), 1);
        QCOMPARE(g.f.service.requests(route).first().field(QStringLiteral("groupID")), QStringLiteral("4"));
        QVERIFY(g.f.service.requests(route).first().fields(QStringLiteral("devicesID[]")).isEmpty());
        QCOMPARE(g.device(3)->getGroup(), ungrouped);

        // The phones the call named move, whatever the user selects while it is on its way.
        g.f.service.holdReplies(route);
        g.device(3)->getListItem()->pSetSelected(true);
        g.device(0)->getListItem()->pSetSelected(true);
        QVERIFY(QMetaObject::invokeMethod(g.window.get(), "moveSelectedToGroup", Q_ARG(QString, QStringLiteral("办公组"))));
        QTRY_COMPARE(g.f.service.requests(route).size(), 2);
        g.device(3)->getListItem()->pSetSelected(false);
        g.device(1)->getListItem()->pSetSelected(true);
        g.f.service.releaseReplies(route);
        QTRY_COMPARE(g.rows(), (QStringList{QStringLiteral("全部(4)"), QStringLiteral("未分组(0)"),
                                            QStringLiteral("游戏组(1)"), QStringLiteral("办公组(3)")}));
        const QStringList ids = g.f.service.devices().ids();
        const QStringList moved = g.f.service.requests(route).last().fields(QStringLiteral("devicesID[]"));
        QCOMPARE(QSet<QString>(moved.cbegin(), moved.cend()), (QSet<QString>{ids[0], ids[3]}));
        QCOMPARE(g.device(3)->getGroup(), QStringLiteral("办公组"));
        QCOMPARE(g.device(1)->getGroup(), QStringLiteral("游戏组"));
        g.device(1)->getListItem()->pSetSelected(false);
        g.device(3)->getListItem()->pSetSelected(true);

        QVERIFY(QMetaObject::invokeMethod(g.window.get(), "clearSelectedGroup"));
        QTRY_COMPARE(g.rows(), (QStringList{QStringLiteral("全部(4)"), QStringLiteral("未分组(2)"),
                                            QStringLiteral("游戏组(1)"), QStringLiteral("办公组(1)")}));
        QCOMPARE(g.f.service.requests(route).last().field(QStringLiteral("groupID")), QStringLiteral("0"));

        g.f.service.account().setGroupRefusal(QStringLiteral("设备不存在"));
        QVERIFY(QMetaObject::invokeMethod(g.window.get(), "moveSelectedToGroup", Q_ARG(QString, QStringLiteral("游戏组"))));
        QTRY_VERIFY(notices->contains(QStringLiteral("设备不存在")));
        QCOMPARE(g.device(0)->getGroup(), QStringLiteral("----"));
    }

    // The menus offer the user's groups ("未分组" never); choosing one moves the selected phones.
    void menusOfferTheGroups()
    {
        g.prepare();
        waitForStart();
        const QString id = g.f.service.devices().ids().at(3);
        const auto groupsIn = [](MenuChoices& choices, const QString& submenu) {
            QStringList titles;
            for (const QAction* entry : choices.find(submenu)->menu()->actions())
                titles << entry->text();
            return titles;
        };
        const QStringList groups{QStringLiteral("游戏组"), QStringLiteral("办公组")};
        QCOMPARE(groupsIn(*g.window->singleMenu(id, false), QStringLiteral("移动分组")), groups);
        QCOMPARE(groupsIn(*g.window->multiMenu(id), QStringLiteral("移动分组")), groups);
        QCOMPARE(groupsIn(*g.window->operatesMenu(), QStringLiteral("批量移动分组")), groups);

        g.device(3)->getListItem()->pSetSelected(true);
        auto menu = g.window->singleMenu(id, false);
        menu->choose(menu->find(QStringLiteral("办公组")));
        QTRY_COMPARE(g.device(3)->getGroup(), QStringLiteral("办公组"));
        menu = g.window->singleMenu(id, false);
        menu->choose(menu->find(QStringLiteral("清除分组")));
        QTRY_COMPARE(g.device(3)->getGroup(), QStringLiteral("----"));
    }

    // Nothing ticked shows no phone, all ticked every phone; the multi filter's last selection applies again
    // when multi-selection comes back after a single-group filter.
    void multipleGroups()
    {
        g.prepare();
        waitForStart();
        combo()->setCurrentIndex(2);
        QTRY_COMPARE(g.visibleDevices(), 2);
        AppOptions::instance().groupsSelect.set(true);
        QVERIFY(!combo()->isVisibleTo(g.window.get()));
        QVERIFY(groupFilter()->isVisibleTo(g.window.get()));
        QTRY_COMPARE(g.visibleDevices(), 0); // nothing ticked
        groupFilter()->setSelectAll();
        QTRY_COMPARE(g.visibleDevices(), 4);
        groupFilter()->setSelectionText(QStringLiteral("noGroup;办公组"));
        QTRY_COMPARE(g.visibleDevices(), 2);

        AppOptions::instance().groupsSelect.set(false);
        QVERIFY(combo()->isVisibleTo(g.window.get()));
        QTRY_COMPARE(g.visibleDevices(), 2); // "游戏组" again
        QVERIFY(g.device(0)->isVisible());
        AppOptions::instance().groupsSelect.set(true);
        QTRY_VERIFY(g.device(3)->isVisible());
        QVERIFY(!g.device(0)->isVisible());

        // Recounts keep the ticks.
        QVERIFY(QMetaObject::invokeMethod(g.window.get(), "refreshGroupCounts"));
        QCOMPARE(groupFilter()->currentSelection(), QStringLiteral("noGroup;办公组"));
    }

    // Another program holds the lock of the file a change of the main window goes to: the window never waits for
    // it (a timer on its thread keeps firing while a worker waits), and the change is saved once the lock is let
    // go within that wait, nothing told.
    void savesNeverWaitOnTheWindow_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("file");
        QTest::newRow("the 多选分组 switch") << "switch" << "set.ini";
        QTest::newRow("a group added") << "group" << "set_cloud.ini";
    }

    void savesNeverWaitOnTheWindow()
    {
        QFETCH(QString, change);
        QFETCH(QString, file);
        g.prepare();
        waitForStart();
        HeldLock held(file + QStringLiteral(".lock"));
        QVERIFY(held.isHeld());
        const Ticks ticks;
        if (change == QLatin1String("switch")) {
            QTest::mouseClick(g.window->findChild<SwitchButton*>(QStringLiteral("SB_OnlySelected")), Qt::LeftButton);
        } else {
            g.answerGroupEdit(QStringLiteral("新组"), QStringLiteral("Ctrl+Alt+5"));
            g.click("btn_add");
        }
        QTRY_VERIFY(SettingsSaver::waiting(file));
        QTRY_VERIFY(ticks.count() >= 20);
        QVERIFY(SettingsSaver::waiting(file));
        held.release();
        if (change == QLatin1String("switch")) {
            QTRY_COMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("groupsSelect")).toString(),
                         QStringLiteral("true"));
        } else {
            QTRY_COMPARE(readGroupsFile().size(), 3);
            QCOMPARE(readGroupsFile().last().key, QStringLiteral("Ctrl+Alt+5"));
        }
        QTRY_VERIFY(!SettingsSaver::waiting(file));
        QCOMPARE(notices->shown, QStringList());
    }

    // A group added while its file cannot be saved (a folder at the name of its lock) stays in the list with its
    // hot key through a reload, which reads the file: the file is to hold it once a save can write it.
    void aGroupNotSavedYetStaysThroughAReload()
    {
        g.prepare();
        waitForStart();
        const QString lock = QStringLiteral("set_cloud.ini.lock");
        QVERIFY(QDir().mkdir(lock));
        const auto removeLock = qScopeGuard([&lock] { QDir().rmdir(lock); });
        g.answerGroupEdit(QStringLiteral("新组"), QStringLiteral("Ctrl+Alt+5"));
        g.click("btn_add");
        QTRY_COMPARE(g.rows().value(4), QStringLiteral("新组(0)"));
        QCOMPARE(readGroupsFile().size(), 2);
        // The reload's end rebuilds the rows from what it read.
        QSignalSpy rebuilt(combo()->model(), &QAbstractItemModel::rowsRemoved);
        g.click("btn_wifi");
        QTRY_VERIFY_WITH_TIMEOUT(!rebuilt.isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(g.rows().value(4), QStringLiteral("新组(0)"), 15000);
        combo()->setCurrentIndex(0);
        QVERIFY(press(QStringLiteral("Ctrl+Alt+5")));
        QCOMPARE(combo()->currentIndex(), 4);
    }

    // The reload takes the service's groups, keeps the chosen row and shows every status; a second request
    // while it runs only resets the status filters.
    void reloadTakesTheServicesGroups()
    {
        g.prepare();
        waitForStart();
        combo()->setCurrentIndex(3);
        g.f.service.account().setGroups({{3, QStringLiteral("游戏组")}, {4, QStringLiteral("新办公组")}});
        g.f.service.clearRequests();
        g.click("btn_wifi");
        g.click("btn_wifi");
        QTRY_COMPARE_WITH_TIMEOUT(g.rows().value(3), QStringLiteral("新办公组(1)"), 15000);
        QCOMPARE(combo()->currentIndex(), 3);
        QCOMPARE(g.f.service.requests(QStringLiteral("/api/user/GetGroupList")).size(), 1);
        QTRY_COMPARE(g.device(2)->getGroup(), QStringLiteral("新办公组"));
    }

    void groupRowLooksRight()
    {
        g.prepare();
        waitForStart();
        g.window->resize(1400, 900);
        g.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(g.window.get()));
        QWidget* row = g.window->findChild<QWidget*>(QStringLiteral("layoutWidget"));
        QVERIFY(row);
        visualcheck::keepPicture(row, QStringLiteral("group_row_single"));
        AppOptions::instance().groupsSelect.set(true);
        groupFilter()->setSelectAll();
        visualcheck::keepPicture(g.window->findChild<QWidget*>(QStringLiteral("frame_left")), QStringLiteral("group_column_multi"));
        VERIFY_LOOKS_RIGHT(row);
    }
};

ORV_GL_TEST_MAIN(TestMainWindowGroups)
#include "tst_mainwindowgroups.moc"
