// The phone context menus, the operations menu, the sort and filter menu and the all-type menu. Each is
// built afresh for one opening by one function and run by another; the entries call the window's commands.
#include "mainwindow.h"

#include "appoptions.h"
#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "menuchoices.h"
#include "mymessagebox.h"
#include "phone.h"
#include "plistitem.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QThread>
#include <QToolTip>

namespace {

// Milliseconds reopenCasting holds up its thread before it reconnects the ticked phones.
constexpr int reopenPauseMs = 100;

// The guard the two context menus pass to addGroupEntries: the command comes back unwrapped, where
// operatesMenu passes one that tests the selection first.
std::function<void()> runAsIs(std::function<void()> command)
{
    return command;
}

// Keeps the order of `devices`; an empty list gives an empty list.
QStringList idsOf(const QList<QSharedPointer<Device::DevicePhone>>& devices)
{
    QStringList ids;
    for (const QSharedPointer<Device::DevicePhone>& dev : devices)
        ids << dev->getDeviceId();
    return ids;
}

// Null both for an id that has no device and for a device that has no row, so one test by the
// caller covers the two cases. The shared pointer keeps the row alive for as long as the caller
// holds it.
QSharedPointer<PListItem> rowOf(const QString& id)
{
    const QSharedPointer<Device::DevicePhone> dev = MainWindow::deviceById(id);
    return dev ? dev->getListItem() : nullptr;
}

// Below `button`, mapped to the screen through its parent `frame`.
QPoint below(QWidget* button, QWidget* frame)
{
    return frame->mapToGlobal(button->pos() + QPoint(0, button->height() + 5));
}

} // namespace

// `filter` is a FilterType value passed as int. The registry is asked on every call, so a menu
// entry that calls this when chosen gets the selection of that moment, not the one the menu was
// built for.
QStringList MainWindow::selectedIds(int filter)
{
    return idsOf(Device::DeviceManager::instance()->getDeviceList(FilterType(filter)));
}

// The result starts out null and is filled by the registry, so it stays null when there is no
// registry or the lookup sets nothing. Callers test it before use.
QSharedPointer<Device::DevicePhone> MainWindow::deviceById(const QString& id)
{
    QSharedPointer<Device::DevicePhone> dev;
    if (Device::DeviceManager* registry = Device::DeviceManager::instance())
        registry->getDeviceById(id, dev);
    return dev;
}

// 0 is the default order, 1 and 2 are ascending and descending by expiry. The member decides which
// entry the next menu shows as checked, and the list and the wall are both told so that they keep
// the same order; change the three together.
void MainWindow::applySortType(int type)
{
    sortType = type;
    form->graphicsView_list->setSortType(type);
    form->graphicsView_table->setSortType(type);
}

// 0 shows every level, 1 to 4 only the level at that place, counted from 1, in the names of
// addLevelEntries. As with the sort type, the member feeds the check marks while the two views do
// the filtering.
void MainWindow::applyFilterVipType(int type)
{
    filterVipType = type;
    form->graphicsView_list->setFilterVipType(type);
    form->graphicsView_table->setFilterVipType(type);
}

// Turns the clicked item into a row, makes sure it is selected, and tells whether the menu is for
// one phone or several. With A and B selected, a click on A keeps both and gives the
// several-phones menu; a click on C deselects A and B, selects C and gives the single one. An item
// that is neither a tile with a row nor a list row yields an empty target and leaves the selection
// alone.
MainWindow::MenuTarget MainWindow::selectForMenu(QGraphicsItem* item, bool table)
{
    QSharedPointer<PListItem> held; // keeps a wall device's row alive while it is used
    PListItem* row = nullptr;
    if (table) {
        auto* tile = dynamic_cast<Phone*>(item);
        if (!tile || !(held = rowOf(tile->id())))
            return {};
        row = held.data();
    } else {
        row = dynamic_cast<PListItem*>(item);
        if (!row)
            return {};
    }
    // Read before the selection is touched: further down the row is selected in either case, and
    // the answer would be lost.
    const bool wasSelected = row->isSelected();
    if (!wasSelected) {
        for (const QSharedPointer<Device::DevicePhone>& dev :
             Device::DeviceManager::instance()->getDeviceList(FilterSelected)) {
            if (const QSharedPointer<PListItem> other = dev->getListItem())
                other->pSetSelected(false);
        }
    }
    if (table)
        row->pSetSelected(true);
    else
        row->setSelected(true);
    // Asked again after the changes above. A row that was already selected but is the only one
    // still counts as a single phone, hence the comparison with its id.
    const QStringList selected = selectedIds(FilterSelected);
    const bool onlyThisOne = selected.size() == 1 && selected.first() == row->id();
    return {row->id(), wasSelected && !selected.isEmpty() && !onlyThisOne, true};
}

// Only the id goes on to the menus, not the item: the menu stays open for as long as the user
// likes, and the item need not last that long.
void MainWindow::pRightClicked(QGraphicsItem* item, bool table)
{
    const MenuTarget target = selectForMenu(item, table);
    if (!target.valid)
        return;
    if (target.multi)
        showMultiMenu(nullptr, target.id, table);
    else
        showSingleMenu(target.id, table);
    update();
}

// The temporary that owns the menu lives to the end of the full statement, so the menu and its
// entries exist until exec returns and are destroyed right after. The other show functions rely on
// the same.
void MainWindow::showSingleMenu(const QString& id, bool table)
{
    singleMenu(id, table)->exec(QCursor::pos());
}

// The event and the flag are not used; the menu opens at the cursor, and pRightClicked passes null
// for the event.
void MainWindow::showMultiMenu(QContextMenuEvent*, const QString& id, bool)
{
    multiMenu(id)->exec(QCursor::pos());
}

// One id per line; an empty list replaces the clipboard's text with an empty one.
void MainWindow::copyToClipboard(const QStringList& ids)
{
    QApplication::clipboard()->setText(ids.join(QLatin1Char('\n')));
}

// A ticked phone whose casting is asked for again reconnects; an unticked one is ticked, which casts it.
void MainWindow::reopenCasting(const QStringList& ids)
{
    // Collected first and reconnected together, so that one pause serves them all: twenty ticked
    // phones wait 100 ms, not two seconds.
    QList<QSharedPointer<Device::DevicePhone>> ticked;
    for (const QString& id : ids) {
        const QSharedPointer<Device::DevicePhone> dev = deviceById(id);
        // An id without a device, or a device without a row, is passed over and the rest still go
        // ahead.
        if (!dev)
            continue;
        const QSharedPointer<PListItem> row = dev->getListItem();
        if (!row)
            continue;
        if (row->isChecked())
            ticked << dev;
        else
            row->pSetChecked(true);
    }
    // When every phone was merely ticked there is nothing to reconnect, and the pause is spared.
    if (ticked.isEmpty())
        return;
    // This blocks the calling thread, and with it the window when a menu entry calls it, so the
    // pause has to stay short.
    QThread::msleep(reopenPauseMs);
    for (const QSharedPointer<Device::DevicePhone>& dev : qAsConst(ticked)) {
        // Tested after the pause: a device the registry has no tile for at this point is not
        // reconnected.
        if (Device::DeviceManager::instance()->getPhone(dev->getDeviceId()))
            dev->startReconnect(1);
    }
}

// "筛选排序" of the context menus: the entries are independent, so the checked one chosen again clears it.
void MainWindow::addSortAndLevelEntries(MenuChoices& choices, QMenu* where)
{
    QMenu* menu = choices.addMenu(where, QStringLiteral("筛选排序"));
    // The check mark is worked out while the menu is built, which is enough because each menu
    // serves one opening. Choosing the checked entry hands over false, and the order goes back to
    // 0.
    choices.addCheckable(menu, QStringLiteral("按到期时间升序"), sortType == 1,
                         [this](bool on) { applySortType(on ? 1 : 0); });
    choices.addCheckable(menu, QStringLiteral("按到期时间降序"), sortType == 2,
                         [this](bool on) { applySortType(on ? 2 : 0); });
    menu->addSeparator();
    addLevelEntries(choices, menu, 3);
}

// `levels` may be at most 4, the length of the table; a larger number would read past its end.
// Level n takes names[n - 1] and is also the filter value, so with level 2 in force its entry is
// checked, and choosing it again applies 0, which lifts the filter.
void MainWindow::addLevelEntries(MenuChoices& choices, QMenu* where, int levels)
{
    static const char* const names[] = {"仅显示轻量版设备", "仅显示经典版设备", "仅显示优选版设备", "仅显示定制型设备"};
    for (int level = 1; level <= levels; ++level) {
        choices.addCheckable(where, QString::fromUtf8(names[level - 1]), filterVipType == level,
                             [this, level](bool on) { applyFilterVipType(on ? level : 0); });
    }
}

// "副屏": open secondary windows (`open`), arrange them, and in the several-phones menu choose their frame
// rate.
void MainWindow::addSecondaryEntries(MenuChoices& choices, QMenu* where, std::function<void()> open, bool multi)
{
    QMenu* menu = choices.addMenu(where, QStringLiteral("副屏"));
    QAction* opening = choices.add(menu, QStringLiteral("打开副屏"), std::move(open));
    opening->setToolTip(QStringLiteral("副屏开启越多，对电脑性能和宽带要求越高，请合理开启！"));
    // A QMenu does not show the tooltips of its actions by default, so this one is put up by hand
    // on hover. The action is also the context of the connection, which therefore ends with it.
    QObject::connect(opening, &QAction::hovered, opening,
                     [opening] { QToolTip::showText(QCursor::pos(), opening->toolTip()); });
    menu->addSeparator();
    static const char* const arrangements[] = {"一键排列", "一键堆叠", "一键最小化", "一键恢复显示", "一键关闭副屏"};
    // The mode given to arrangeSecondaryWindows is the place in the table plus one, so the order
    // of the texts is part of the meaning: mode 1 tiles the windows and mode 5 closes them.
    for (int mode = 1; mode <= 5; ++mode) {
        choices.add(menu, QString::fromUtf8(arrangements[mode - 1]), [this, mode, multi] {
            arrangeSecondaryWindows(mode);
            // Each arrangement updates the level afterwards, with one exception: closing the
            // windows from the several-phones menu.
            if (!(multi && mode == 5))
                updateSecondaryLevel();
        });
    }
    if (multi)
        addSecondaryFpsEntries(choices, menu);
}

// The choice is stored in the option and also passed to the secondary windows already open.
void MainWindow::addSecondaryFpsEntries(MenuChoices& choices, QMenu* where)
{
    QMenu* menu = choices.addMenu(where, QStringLiteral("自定义副屏fps"));
    IntOption& level = AppOptions::instance().cb_secondScreenFPS;
    static const char* const names[] = {"低fps", "中fps", "高fps"};
    for (int value = 0; value < 3; ++value) {
        // `level` refers to the option held by the AppOptions singleton, not to a local, so the
        // capture is still valid after this function returns. The checked state is ignored:
        // choosing the current value sets it again instead of clearing it.
        choices.addCheckable(menu, QString::fromUtf8(names[value]), level.get() == value, [this, &level, value](bool) {
            level.set(value);
            for (const QPointer<ControlWindowDialog>& window : qAsConst(secondaryWindows_)) {
                // The list holds guarded pointers, which turn null when their window is deleted,
                // so entries of closed windows can still be in it.
                if (!window)
                    continue;
                window->setLevel2(value);
                window->copyFlagSlot(QStringLiteral("副屏FPS如果过高，可能会造成卡顿，请合理选择"));
            }
        });
    }
}

// One entry per group row of "comboBox" from `firstRow` on ("未分组" left out), titled with its key; choosing
// one moves the selected phones there.
void MainWindow::addGroupEntries(MenuChoices& choices, QMenu* where, int firstRow,
                                 const std::function<std::function<void()>(std::function<void()>)>& guard)
{
    // The single menu starts at row 2, the several-phones and operations menus at row 1.
    for (int row = firstRow; row < form->comboBox->count(); ++row) {
        const QString key = groupKeyAt(row);
        if (key == QLatin1String("noGroup"))
            continue;
        // The entry captures the key rather than the row, so a combo box that changes while the
        // menu is open cannot send the phones to a different group.
        QAction* entry = choices.add(where, key, guard([this, key] { moveSelectedToGroup(key); }));
        entry->setData(row);
    }
}

// The device commands of both context menus; they act on the selected phones.
void MainWindow::addDeviceCommands(MenuChoices& choices, QMenu* where)
{
    choices.add(where, QStringLiteral("上传文件"), [this] { uploadFilesSlot(); });
    choices.add(where, QStringLiteral("重启手机"), [this] { rebootPhone(); });
    choices.add(where, QStringLiteral("一键新机"), [this] { newPhone(); });
    choices.add(where, QStringLiteral("恢复出厂设置"), [this] { resetPhone(); });
}

// A premium phone (product type 3) has no higher edition.
void MainWindow::upgradePhone(const QString& id)
{
    // An id without a device is not stopped here; it goes on to the shop like any other.
    const QSharedPointer<Device::DevicePhone> dev = deviceById(id);
    if (dev && dev->getProductType() == 3) {
        MyMessageBox::showMyMessageBox(this, QStringLiteral("提示"), QStringLiteral("此设备已是最高版本，不支持升级"), 0, 0,
                                       true, -1);
        return;
    }
    showShop(false, 2, id);
}

// Entries that name the phone capture its id by value and look the device up when chosen. The
// others, such as moving or clearing the group and the device commands, work on the selection,
// which selectForMenu has already narrowed to this one phone. The caller owns the menu.
std::unique_ptr<MenuChoices> MainWindow::singleMenu(const QString& id, bool table)
{
    auto choices = std::make_unique<MenuChoices>(this);
    QMenu* menu = choices->menu();
    choices->add(menu, QStringLiteral("复制云机编号"), [this, id] { copyToClipboard({id}); });
    choices->add(menu, QStringLiteral("重新开启投屏"), [this, id] { reopenCasting({id}); });
    // The true asks for a message when the limit on windows refuses this one.
    addSecondaryEntries(*choices, menu, [this, id] {
        mulitActSlot(id, true);
        updateSecondaryLevel();
    }, false);
    // Refreshing is a command of the wall, so the menu opened from the list does not have it.
    if (table)
        choices->add(menu, QStringLiteral("刷新"), [this] { form->graphicsView_table->refreshScreen(); });
    addSortAndLevelEntries(*choices, menu);
    addGroupEntries(*choices, choices->addMenu(menu, QStringLiteral("移动分组")), 2, runAsIs);
    choices->add(menu, QStringLiteral("清除分组"), [this] { clearSelectedGroup(); });
    choices->add(menu, QStringLiteral("修改序号与名称"), [this, id] { editOrderAndName(id); });
    addDeviceCommands(*choices, menu);
    choices->add(menu, QStringLiteral("续费云手机"), [this, id] { showRenewal(id); });
    choices->add(menu, QStringLiteral("升级云手机"), [this, id] { upgradePhone(id); });
    choices->add(menu, QStringLiteral("更换云手机"), [this, id] { exchangePhone(id); });
    return choices;
}

// `id` is the phone that was clicked, and just two entries use it: copying the number and editing
// order and name. The rest act on the whole selection, read when the entry is chosen.
std::unique_ptr<MenuChoices> MainWindow::multiMenu(const QString& id)
{
    auto choices = std::make_unique<MenuChoices>(this);
    QMenu* menu = choices->menu();
    choices->add(menu, QStringLiteral("复制云机编号"), [this, id] { copyToClipboard({id}); });
    choices->add(menu, QStringLiteral("重新开启投屏"), [this] { reopenCasting(selectedIds(FilterSelected)); });
    choices->add(menu, QStringLiteral("取消投屏"), [this] {
        form->checkBox->setChecked(false);
        cancelCastTask();
    });
    addSecondaryEntries(*choices, menu, [this] {
        const QStringList ids = selectedIds(FilterSelectedOperable);
        if (ids.isEmpty())
            return;
        // Past the limit the windows are refused without a word: the single menu asks for the message.
        for (const QString& deviceId : ids)
            mulitActSlot(deviceId, false);
        // Once after the loop, when all the windows have been asked for, rather than once per
        // phone.
        updateSecondaryLevel();
    }, true);
    addSortAndLevelEntries(*choices, menu);
    addGroupEntries(*choices, choices->addMenu(menu, QStringLiteral("移动分组")), 1, runAsIs);
    QMenu* batch = choices->addMenu(menu, QStringLiteral("批量操作"));
    choices->add(batch, QStringLiteral("批量复制编号"), [this] { copyToClipboard(selectedIds(FilterSelected)); });
    choices->add(batch, QStringLiteral("批量修改编号"), [this] { fixSn(); });
    choices->add(batch, QStringLiteral("批量修改名称"), [this] { fixName(); });
    choices->add(batch, QStringLiteral("批量截图"), [this] { ScreenShot(); });
    choices->add(menu, QStringLiteral("清除分组"), [this] { clearSelectedGroup(); });
    choices->add(menu, QStringLiteral("修改序号与名称"), [this, id] { editOrderAndName(id); });
    addDeviceCommands(*choices, menu);
    // The empty id makes showRenewal take every selected phone.
    choices->add(menu, QStringLiteral("续费云手机"), [this] { showRenewal(QString()); });
    // Without an id the address names no device, and the product type test of upgradePhone does
    // not apply.
    choices->add(menu, QStringLiteral("升级云手机"), [this] { showShop(false, 2, QString()); });
    choices->add(menu, QStringLiteral("更换云手机"), [this] { exchangePhone(QString()); });
    return choices;
}

// Refuses with a message, before any menu is built, when no selected phone can be operated.
void MainWindow::showOperates()
{
    if (selectedIds(FilterSelectedOperable).isEmpty()) {
        MyMessageBox::showMyMessageBox(this, QStringLiteral("操作失败!"), QStringLiteral("请先选择可以操作的设备"), 1, 0,
                                       true, -1);
        return;
    }
    operatesMenu()->exec(below(form->pushButton_Operates, form->frame_tool));
}

std::unique_ptr<MenuChoices> MainWindow::operatesMenu()
{
    auto choices = std::make_unique<MenuChoices>(this);
    QMenu* menu = choices->menu();
    // The selection may have emptied while the menu was open.
    const auto whenSelected = [this](std::function<void()> command) -> std::function<void()> {
        // The returned function owns its copy of the command and needs nothing local but `this`,
        // so entries can keep it after operatesMenu has returned. The selection is tested when the
        // entry is chosen, and an empty one makes the entry do nothing.
        return [this, command = std::move(command)] {
            if (!selectedIds(FilterSelected).isEmpty())
                command();
        };
    };
    // The number tells batchApp what to do: 1 starts, 2 stops, 3 uninstalls, 4 clears memory. The
    // entries are not in numeric order, so take care when moving them.
    choices->add(menu, QStringLiteral("批量启动应用"), whenSelected([this] { batchApp(1); }));
    choices->add(menu, QStringLiteral("批量停止应用"), whenSelected([this] { batchApp(2); }));
    choices->add(menu, QStringLiteral("批量清理内存"), whenSelected([this] { batchApp(4); }));
    choices->add(menu, QStringLiteral("批量卸载应用"), whenSelected([this] { batchApp(3); }));
    menu->addSeparator();
    choices->add(menu, QStringLiteral("批量复制云机编号"),
                 whenSelected([this] { copyToClipboard(selectedIds(FilterSelected)); }));
    choices->add(menu, QStringLiteral("批量修改名称"), whenSelected([this] { fixName(); }));
    choices->add(menu, QStringLiteral("批量修改编号"), whenSelected([this] { fixSn(); }));
    addGroupEntries(*choices, choices->addMenu(menu, QStringLiteral("批量移动分组")), 1, whenSelected);
    menu->addSeparator();
    choices->add(menu, QStringLiteral("批量重启云机"), whenSelected([this] { rebootPhone(); }));
    choices->add(menu, QStringLiteral("批量修改GPS"), whenSelected([this] { modifyGPS(); }));
    menu->addSeparator();
    choices->add(menu, QStringLiteral("批量上传文件"), whenSelected([this] { uploadFilesSlot(); }));
    choices->add(menu, QStringLiteral("批量一键新机"), whenSelected([this] { newPhone(); }));
    choices->add(menu, QStringLiteral("批量恢复出厂"), whenSelected([this] { resetPhone(); }));
    choices->add(menu, QStringLiteral("批量更换云手机"), whenSelected([this] { exchangePhone(QString()); }));
    menu->addSeparator();
    choices->add(menu, QStringLiteral("批量截图"), whenSelected([this] { ScreenShot(); }));
    return choices;
}

void MainWindow::showSortMenu()
{
    sortMenu()->exec(below(form->btn_sort, form->frame_left));
}

// Here the sort entries are exclusive: the checked one chosen again keeps its order.
std::unique_ptr<MenuChoices> MainWindow::sortMenu()
{
    auto choices = std::make_unique<MenuChoices>(this);
    QMenu* menu = choices->menu();
    // A QActionGroup is exclusive by default, which keeps exactly one order checked. The menu is
    // its parent and deletes it.
    auto* sorts = new QActionGroup(menu);
    static const char* const names[] = {"默认排序", "按到期时间升序", "按到期时间降序"};
    // The index is the sort type itself, so the texts must stay in the order 0, 1, 2 that
    // applySortType expects.
    for (int type = 0; type < 3; ++type) {
        sorts->addAction(choices->addCheckable(menu, QString::fromUtf8(names[type]), sortType == type,
                                               [this, type](bool on) { applySortType(on ? type : 0); }));
    }
    menu->addSeparator();
    // All four levels, where the context menus offer the first three.
    addLevelEntries(*choices, menu, 4);
    return choices;
}

void MainWindow::showAllTpyeMenu()
{
    allTypeMenu()->exec(below(typeMenuButton, form->frame_tool));
}

// The option has two meanings here: 0 is all devices, and any other value counts as cast devices
// only, so one of the two entries is always checked. Choosing an entry writes the option and
// nothing else.
std::unique_ptr<MenuChoices> MainWindow::allTypeMenu()
{
    auto choices = std::make_unique<MenuChoices>(this);
    QMenu* menu = choices->menu();
    IntOption& allType = AppOptions::instance().cBox_AllType;
    auto* types = new QActionGroup(menu);
    types->addAction(choices->addCheckable(menu, QStringLiteral("所有设备"), allType.get() == 0,
                                           [&allType](bool) { allType.set(0); }));
    types->addAction(choices->addCheckable(menu, QStringLiteral("已投屏设备"), allType.get() != 0,
                                           [&allType](bool) { allType.set(1); }));
    return choices;
}
