// Device groups: the group rows of "comboBox" and the group filter with their counts, single and multiple
// group filtering, adding, renaming, re-keying and deleting groups, moving phones between groups, the groups'
// hot keys and the device reload.
#include "mainwindow.h"

#include "appoptions.h"
#include "devicemanager.h"
#include "groupcalls.h"
#include "groupconfig.h"
#include "groupedit.h"
#include "login.h"
#include "pcombobox.h"
#include "savenotices.h"
#include "scanthread.h"
#include "settingssaver.h"
#include "switchbutton.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QSettings>
#include <QSignalBlocker>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

const QString groupsFile = QStringLiteral("set_cloud.ini");
const QString noticeTitle = QStringLiteral("提示");
constexpr int noticeMs = 3000;
constexpr int groupCountDelayMs = 100;
constexpr int selectAllDelayMs = 1000;
constexpr int allStatuses = 63;
// The filter's selection text is compared with this in changeGroupSelected; a match becomes an
// empty filter, the same value changeGroup passes for row 0.
const QString allGroupsSelection = QStringLiteral("全部分组");
// Passed to both panels when the multi-group selection is empty, because an empty filter string
// already stands for all groups.
const QString noGroupSelected = QStringLiteral("...未选中任何分组...");
const QString noGroupName = QStringLiteral("未分组");

// The devices' counts by group key, in one pass ("noGroup" for an empty group or "----").
QHash<QString, int> countByGroup(const QList<QSharedPointer<Device::DevicePhone>>& devices)
{
    // Phones with the groups "A", "", "----" and "A" give A = 2 and noGroup = 2. A group without
    // phones gets no entry, so readers must take a missing key as 0.
    QHash<QString, int> counts;
    for (const QSharedPointer<Device::DevicePhone>& dev : devices) {
        const QString group = dev->getGroup();
        ++counts[group.isEmpty() || group == QLatin1String("----") ? QStringLiteral("noGroup") : group];
    }
    return counts;
}

QKeySequence hotKey(const QString& text)
{
    // Portable text does not depend on the platform or the interface language, so a key stored in
    // the file parses the same way everywhere.
    return QKeySequence(text, QKeySequence::PortableText);
}

} // namespace

// ---- wiring ----

void MainWindow::connectGroupButtons()
{
    connect(form->btn_add, &QPushButton::clicked, this, &MainWindow::addGroup);
    connect(form->btn_Fixed, &QPushButton::clicked, this, &MainWindow::editGroup);
    connect(form->btn_del, &QPushButton::clicked, this, &MainWindow::deleteGroup);
    connect(form->btn_wifi, &QPushButton::clicked, this, &MainWindow::refreshCloudDevices);
    // This signal also fires when code changes the row, so the hot keys, a deletion and the end of
    // a reload filter the panels through changeGroup without calling it themselves.
    connect(form->comboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MainWindow::changeGroup);
}

void MainWindow::bindGroupSwitch()
{
    BoolOption& groupsSelect = AppOptions::instance().groupsSelect;
    // The stored state is applied before the signals below are connected, so nothing set here
    // comes back through those handlers.
    form->SB_OnlySelected->setValue(groupsSelect.get());
    setGroupsSelected(groupsSelect.get());
    if (groupsSelect.get())
        QTimer::singleShot(selectAllDelayMs, this, [this] { groupFilter->setSelectAll(); });
    // The option holds the state. A click on the switch merely stores it, and the boxes and
    // filters follow from this signal, so a change made elsewhere takes the same path.
    connect(&groupsSelect, &BoolOption::valueChanged, this, [this](bool on) {
        form->SB_OnlySelected->setValue(on);
        setGroupsSelected(on);
    });
    connect(form->SB_OnlySelected, &SwitchButton::statusChanged, this,
            [this](bool on) { SaveNotices::tell(this, AppOptions::instance().groupsSelect.set(on)); });
    // copyCombox2m rebuilds the filter in single-group mode too; without the check, a selection
    // change from that rebuild would replace the single-group filter.
    connect(groupFilter, &PComboBox::selectionChange, this, [this] {
        if (form->SB_OnlySelected->getChecked())
            changeGroupSelected();
    });
}

// ---- rows and counts ----

QString MainWindow::groupKeyAt(int index) const
{
    // A negative index means the current row. The key is parsed back out of the row's text, so row
    // texts must come from groupRowText.
    return groupKeyOfRow(form->comboBox->itemText(index < 0 ? form->comboBox->currentIndex() : index));
}

void MainWindow::addGroupItem(QString name, int id)
{
    // The id travels as item data, which selectGroupRow searches. The count shows 0 until
    // refreshGroupCounts runs.
    form->comboBox->addItem(groupRowText(name, 0), id);
}

void MainWindow::setGroupItemCount(int index, QString key, int count)
{
    QComboBox* rows = form->comboBox;
    // A count of -1 keeps the number already in the row: a row showing 12 still shows 12 after its
    // name changes. It must be read from the old text before that is replaced.
    rows->setItemText(index, groupRowText(key, count == -1 ? groupRowCount(rows->itemText(index)) : count));
}

void MainWindow::scheduleGroupCounts()
{
    // During a reload the rows are about to be rebuilt. finishedScan clears the flag before it
    // calls this, so the counts are refreshed then.
    if (reloading)
        return;
    if (!groupCountTimer) {
        groupCountTimer = new QTimer(this);
        groupCountTimer->setSingleShot(true);
        connect(groupCountTimer, &QTimer::timeout, this, &MainWindow::refreshGroupCounts);
    }
    // Starting a running timer restarts it, so a burst of calls ends in one refresh 100 ms after
    // the last of them.
    groupCountTimer->start(groupCountDelayMs);
}

void MainWindow::refreshGroupCounts()
{
    // A reload may have begun between the timer's start and its firing.
    if (reloading)
        return;
    // One list for all rows: asking the registry once per row walks every device 50 times for 50 groups.
    const QList<QSharedPointer<Device::DevicePhone>> devices = Device::DeviceManager::instance()->getDeviceList(FilterAll);
    const QHash<QString, int> counts = countByGroup(devices);
    for (int row = 1; row < form->comboBox->count(); ++row) {
        const QString key = groupKeyAt(row);
        // value() gives 0 for a key without phones, so a group that has just emptied drops to 0
        // instead of keeping its old number.
        setGroupItemCount(row, key, counts.value(key));
    }
    // Row 0 counts the whole device list, not the sum of the rows. With 10 phones, 4 in a listed
    // group, 3 ungrouped and 3 in a group without a row, it shows 10 while the others add up to 7.
    setGroupItemCount(0, groupKeyAt(0), int(devices.size()));
    copyCombox2m();
}

void MainWindow::copyCombox2m()
{
    // The selection is read before the items are cleared and put back afterwards, so that
    // refreshing the counts does not lose the user's choice.
    const QString kept = groupFilter->currentSelection();
    groupFilter->clearItems();
    for (int row = 1; row < form->comboBox->count(); ++row)
        groupFilter->addItem(form->comboBox->itemText(row));
    if (!kept.isEmpty())
        groupFilter->setSelectionText(kept);
}

// ---- filtering ----

void MainWindow::changeGroup(int index)
{
    const QString key = index == 0 ? QString() : groupKeyAt(index);
    qDebug().noquote() << QStringLiteral("切换分组：") + key;
    form->graphicsView_list->setGroupFilter(key);
    form->graphicsView_table->setGroupFilter(key);
}

void MainWindow::changeGroupSelected()
{
    QString text = groupFilter->currentSelection();
    // Rebuilding the filter can report the same selection again; skipping it spares both panels a
    // new layout. After reset() the stored value equals no text, so even an empty selection is
    // applied once.
    if (appliedGroupSelection == text)
        return;
    appliedGroupSelection = text;
    // Nothing selected becomes the placeholder text, everything selected becomes an empty filter,
    // and other selections are passed on as they are.
    if (text.isEmpty())
        text = noGroupSelected;
    else if (text == allGroupsSelection)
        text.clear();
    qDebug().noquote() << QStringLiteral("切换多选分组：") + text;
    form->graphicsView_list->setGroupFilter(text);
    form->graphicsView_table->setGroupFilter(text);
}

void MainWindow::setGroupsSelected(bool onoff)
{
    form->comboBox->setVisible(!onoff);
    groupFilter->setVisible(onoff);
    if (onoff) {
        // A single-group filter may have replaced the selection's since it was last applied.
        appliedGroupSelection.reset();
        changeGroupSelected();
    } else {
        // The panels still carry the multi-group filter at this point, and showing the combo box
        // again does not change its row, so the row's filter is applied by hand.
        changeGroup(form->comboBox->currentIndex());
    }
}

// ---- loading and saving ----

void MainWindow::loadGroups()
{
    // Read before clear(), which loses the row.
    const int previousRow = form->comboBox->currentIndex();
    {
        // Every filter change lays the wall out again: the rebuild applies its row 0 once, and only when it
        // changes the single-group filter (a multi-group filter stays).
        const QSignalBlocker rebuilding(form->comboBox);
        form->comboBox->clear();
        addGroupItem(QStringLiteral("全部"), 0);
        addGroupItem(noGroupName, 1);
    }
    // Row 0 already meant an empty filter, so nothing changes for it. From a later row the blocked
    // signals would leave the old group's filter on the panels.
    if (previousRow > 0 && !AppOptions::instance().groupsSelect.get())
        changeGroup(0);
    // The old shortcuts go before the new ones are grabbed, since the reloaded list mostly asks
    // for the same keys and one still held could be refused.
    for (GroupInfo& group : groupList)
        delete group.shortcut;
    groupList.clear();
    delete allGroupsShortcut;

    // With the changes the file could not take yet: a group added meanwhile stays in the list.
    StoredGroups stored;
    readSettings(groupsFile, [&stored](QSettings& settings) { stored = readStoredGroups(settings); });
    // Kept as the state against which saveGroups works out its next change.
    savedGroups = stored;
    maxGroupId = stored.maxGroupId;
    groupAllKey = stored.allKey;
    if (!groupAllKey.isEmpty())
        allGroupsShortcut = grabGroupKey(groupAllKey, [this] { form->comboBox->setCurrentIndex(0); });
    // Entry i of groupList sits at row i + 2, after the two fixed rows: entry 0 at row 2, entry 3
    // at row 5. Editing, renaming and deleting rely on this, so list and rows must grow and shrink
    // together.
    for (const StoredGroup& entry : stored.groups) {
        GroupInfo group{entry.id, entry.name, entry.key, nullptr};
        // The action holds the id, not the row, because deleting a group moves the rows after it.
        // A refused key leaves the shortcut null but keeps its text, so the next save does not
        // drop it.
        if (!group.key.isEmpty())
            group.shortcut = grabGroupKey(group.key, [this, id = group.id] { selectGroupRow(id); });
        groupList << group;
        addGroupItem(group.name, group.id);
    }
    copyCombox2m();
}

void MainWindow::saveGroups()
{
    StoredGroups stored;
    stored.maxGroupId = maxGroupId;
    stored.allKey = groupAllKey;
    for (const GroupInfo& group : qAsConst(groupList))
        stored.groups << StoredGroup{group.id, group.name, group.key};
    SaveNotices::tell(this, SettingsSaver::shared()->saveUntold(groupsFile, storedGroupsChange(savedGroups, stored)));
    // The baseline moves on whatever the result told above, so the next save describes just what
    // changed after this one.
    savedGroups = stored;
    login->uploadGroupKey();
}

// ---- hot keys ----

void MainWindow::selectGroupRow(int id)
{
    // An id that has no row leaves the selection as it is.
    for (int row = 0; row < form->comboBox->count(); ++row) {
        if (form->comboBox->itemData(row).toInt() == id) {
            form->comboBox->setCurrentIndex(row);
            return;
        }
    }
}

QxtGlobalShortcut* MainWindow::grabGroupKey(const QString& text, const std::function<void()>& action)
{
    // Returns null when the key is refused. Otherwise the window is the parent, but the caller
    // must delete the shortcut to release the key earlier.
    auto* shortcut = new QxtGlobalShortcut(this);
    if (!shortcut->setShortcut(hotKey(text))) {
        qDebug().noquote() << QStringLiteral("注册分组切换热键(%1)失败！").arg(text);
        delete shortcut;
        return nullptr;
    }
    connect(shortcut, &QxtGlobalShortcut::activated, this, action);
    return shortcut;
}

void MainWindow::replaceGroupKey(QString& key, QPointer<QxtGlobalShortcut>& shortcut, const QString& text,
                                 const std::function<void()>& action)
{
    // An empty text removes the hot key. The QPointer becomes null by itself once the shortcut is
    // deleted.
    if (text.isEmpty()) {
        delete shortcut;
        key.clear();
        return;
    }
    // Text that parses to no key changes nothing: the old key and its shortcut stay.
    if (hotKey(text).isEmpty())
        return;
    // The new key is grabbed before the old one goes, so a refusal leaves the old one working.
    QxtGlobalShortcut* grabbed = grabGroupKey(text, action);
    if (!grabbed) {
        SHowMassage(QStringLiteral("注册分组切换热键(%1)失败！").arg(text), noticeTitle, noticeMs);
        return;
    }
    delete shortcut;
    shortcut = grabbed;
    key = text;
}

// ---- add, edit, delete ----

void MainWindow::runGroupCall(std::function<GroupCallResult()> call,
                              std::function<void(const GroupCallResult&)> apply)
{
    // The destructor waits for the global pool before the window goes.
    QThreadPool::globalInstance()->start([this, call = std::move(call), apply = std::move(apply)] {
        // This runs on a pool thread, so a call must not touch widgets or groupList; the callers
        // hand it copies. The result is then applied on the window's thread.
        const GroupCallResult result = call();
        QMetaObject::invokeMethod(
            this,
            [this, result, apply] {
                // A failed call shows the service's message and skips apply, so neither the list,
                // the rows nor the file change.
                if (result.ok)
                    apply(result);
                else
                    SHowMassage(result.message, noticeTitle, noticeMs);
            },
            Qt::QueuedConnection);
    });
}

int MainWindow::groupIndexOf(int id) const
{
    for (int i = 0; i < groupList.size(); ++i) {
        if (groupList[i].id == id)
            return i;
    }
    return -1;
}

// A blank name would make a group on the service that loading skips.
bool MainWindow::nameRefused(const QString& name)
{
    if (name.trimmed().isEmpty()) {
        SHowMassage(QStringLiteral("分组名称不能为空！"), noticeTitle, noticeMs);
        return true;
    }
    return false;
}

void MainWindow::addGroup()
{
    GroupEdit dialog(this);
    dialog.setName(QString());
    dialog.setKey(QString());
    dialog.setAddTitle();
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.name();
    const QString key = dialog.key();
    if (nameRefused(name))
        return;
    // The fixed ungrouped row is not in groupList, so its name is checked separately.
    const bool taken = name == noGroupName || std::any_of(groupList.cbegin(), groupList.cend(), [&name](const GroupInfo& group) {
                           return group.name == name;
                       });
    if (taken) {
        SHowMassage(QStringLiteral("%1已经存在！").arg(name), noticeTitle, noticeMs);
        return;
    }
    runGroupCall(
        [name] {
            GroupCallResult result;
            result.ok = apiAddGroup(name, &result.id, &result.message);
            return result;
        },
        [this, name, key](const GroupCallResult& result) {
            // The key starts empty and is filled in only if it can be grabbed, so a refused hot
            // key still adds the group, without a key.
            GroupInfo group{result.id, name, QString(), nullptr};
            replaceGroupKey(group.key, group.shortcut, key, [this, id = result.id] { selectGroupRow(id); });
            groupList << group;
            addGroupItem(name, result.id);
            saveGroups();
        });
}

void MainWindow::editGroup()
{
    // Row 1, the ungrouped row, has neither a name nor a key to edit, so nothing happens there.
    const int row = form->comboBox->currentIndex();
    if (row == 0)
        editAllKey();
    else if (row >= 2)
        editGroupAt(row);
}

void MainWindow::editAllKey()
{
    GroupEdit dialog(this);
    dialog.setName(groupKeyAt(0));
    dialog.setKey(groupAllKey);
    dialog.disableName(true);
    if (dialog.exec() != QDialog::Accepted || dialog.key() == groupAllKey)
        return;
    replaceGroupKey(groupAllKey, allGroupsShortcut, dialog.key(), [this] { form->comboBox->setCurrentIndex(0); });
    saveGroups();
}

void MainWindow::editGroupAt(int row)
{
    // A copy, because the dialog runs its own event loop and groupList may be rebuilt while it is
    // open. The later steps find the group again by its id.
    const GroupInfo group = groupList.value(row - 2);
    const QString oldName = groupKeyAt(row);
    GroupEdit dialog(this);
    dialog.setName(oldName);
    dialog.setKey(group.key);
    dialog.disableName(false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.name();
    const QString key = dialog.key();
    // The service is asked only for a new name; a changed hot key alone needs no call.
    if (name == oldName) {
        rekeyGroup(group.id, key);
        return;
    }
    if (nameRefused(name))
        return;
    if (std::any_of(groupList.cbegin(), groupList.cend(), [&name](const GroupInfo& g) { return g.name == name; })) {
        SHowMassage(QStringLiteral("修改失败，此名称已经存在"), noticeTitle, noticeMs);
        return;
    }
    renameGroup(group.id, name, key);
}

// The key is applied after the service took the name: a refused name changes nothing.
void MainWindow::renameGroup(int id, const QString& name, const QString& key)
{
    runGroupCall(
        [id, name] {
            GroupCallResult result;
            result.ok = apiUpdateGroup(QString::number(id), name, &result.message);
            return result;
        },
        [this, id, name, key](const GroupCallResult&) {
            // The list may have changed while the service was answering, so the index is looked up
            // now; a group that has gone is left alone.
            const int index = groupIndexOf(id);
            if (index < 0)
                return;
            // The registry finds the phones by the old name, so it is told before the entry is
            // overwritten.
            Device::DeviceManager::instance()->updateGroup(groupList[index].name, name);
            groupList[index].name = name;
            setGroupItemCount(index + 2, name);
            saveGroups();
            // Runs after the new name is saved, so a refused key does not undo the rename. An
            // unchanged key returns at once, without a second save.
            rekeyGroup(id, key);
        });
}

void MainWindow::rekeyGroup(int id, const QString& key)
{
    const int index = groupIndexOf(id);
    if (index < 0 || key == groupList[index].key)
        return;
    // A reference, so that replaceGroupKey changes the key and shortcut inside the list, which
    // saveGroups then reads.
    GroupInfo& group = groupList[index];
    replaceGroupKey(group.key, group.shortcut, key, [this, id] { selectGroupRow(id); });
    saveGroups();
}

void MainWindow::deleteGroup()
{
    const int row = form->comboBox->currentIndex();
    if (row == 0 || row == 1) {
        SHowMassage(row == 0 ? QStringLiteral("全部 为默认，无法删除!") : QStringLiteral("未分组 为默认，无法删除!"), noticeTitle, noticeMs);
        return;
    }
    const int id = groupList.value(row - 2).id;
    runGroupCall(
        [id] {
            GroupCallResult result;
            result.ok = apiDeleteGroup(QString::number(id), &result.message);
            return result;
        },
        [this, id](const GroupCallResult&) {
            const int index = groupIndexOf(id);
            if (index < 0)
                return;
            // An empty group is what countByGroup counts as ungrouped. The name is read from the
            // entry, so this comes before its removal.
            Device::DeviceManager::instance()->updateGroup(groupList[index].name, QString());
            // The list's QPointer does not own the shortcut; without this the key would stay
            // grabbed until the window goes.
            delete groupList[index].shortcut;
            groupList.removeAt(index);
            // The entry and its row go together, which keeps the offset of two for the groups
            // after them.
            form->comboBox->removeItem(index + 2);
            form->comboBox->setCurrentIndex(0);
            saveGroups();
        });
}

// ---- moving phones ----

void MainWindow::changeSelectedGroup(int id, const std::function<void(const QStringList&)>& applied)
{
    // Taken once at the start: the user may change the selection while the service answers, and
    // the registry must move the same phones the service did.
    const QStringList ids = selectedIds(FilterSelected);
    runGroupCall(
        [id, ids] {
            GroupCallResult result;
            result.ok = apiChangeDevicesGroup(QString::number(id), ids, &result.message);
            return result;
        },
        [applied, ids](const GroupCallResult&) { applied(ids); });
}

void MainWindow::moveSelectedToGroup(QString name)
{
    const auto found = std::find_if(groupList.cbegin(), groupList.cend(), [&name](const GroupInfo& g) { return g.name == name; });
    // A name that is not in groupList goes to the service as id 0, the id clearSelectedGroup also
    // sends.
    const int id = found == groupList.cend() ? 0 : found->id;
    changeSelectedGroup(id, [name, id](const QStringList& ids) { Device::DeviceManager::instance()->moveGroup(name, id, ids); });
}

void MainWindow::clearSelectedGroup()
{
    changeSelectedGroup(0, [](const QStringList& ids) { Device::DeviceManager::instance()->clearGroup(ids); });
}

// ---- reload ----

void MainWindow::refreshCloudDevices()
{
    // The status filters are reset even when a reload is already running; the rest of the reload
    // is not started twice.
    form->graphicsView_list->setStatus(allStatuses);
    form->graphicsView_table->setStatus(allStatuses);
    if (reloading)
        return;
    // Holds back the group counts until finishedScan, which loads the groups because of this flag
    // and then clears it.
    reloading = true;
    // loadGroups falls back to row 0; finishedScan selects this row again afterwards. It is a row
    // number, not a group id.
    rememberedGroupIndex = form->comboBox->currentIndex();
    login->refreshGroupList();
    login->DownloadGroupKey();
    requestReloadScan();
}

// The scan starts once the service's groups and keys are in the file, so that its end loads them.
void MainWindow::requestReloadScan()
{
    // Shared, because the handler needs its own connection, which exists only after connect()
    // returns. It disconnects on its first run; otherwise each later key download would start
    // another scan.
    auto downloaded = std::make_shared<QMetaObject::Connection>();
    *downloaded = connect(&login->account(), &AccountSync::groupKeyDownloaded, this, [downloaded] {
        QObject::disconnect(*downloaded);
        ScanThread* scanner = ScanThread::instance();
        // Set before the scan is queued, so it is in place when the scan runs.
        scanner->setEmitFinish();
        // The method is found by name at run time, so it must stay a slot or invokable; renaming
        // it would still compile, but no scan would start and the reload would not end.
        QMetaObject::invokeMethod(scanner, "scanCloudDevice", Qt::QueuedConnection);
    });
}
