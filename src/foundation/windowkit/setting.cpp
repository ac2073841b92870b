/*
 * Shows stored preferences in widgets, saves them when a widget changes, and keeps the two global
 * hot keys registered. The pair lists tie widgets to their options; loading, connecting and saving
 * walk the same lists, and a change in a listed widget runs saveSettings, which hands the
 * differences to the saver. Hot keys take another path: the event filter turns a key press into
 * text in an edit, saveShortcutSeting stores the texts, and registerHotKey claims the combination.
 */
#include "setting.h"

#include "appoptions.h"
#include "exitmsgbox.h"
#include "globals.h"
#include "ownedwindows.h"
#include "qxtglobalshortcut.h"
#include "ui_setting.h"
#include "resources.h"
#include "savenotices.h"
#include "settingssaver.h"
#include "screenplacement.h"
#include "textroom.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QUrl>

namespace {

const QString settingsFile = QStringLiteral("set.ini");
const QString syncHotKeyKey = QStringLiteral("hotkey");
const QString pasteHotKeyKey = QStringLiteral("hotkeyPaste");
const QString defaultPasteHotKey = QStringLiteral("Ctrl+D");

// Hot keys are stored in Qt's portable text form and must be read back in that form, whatever the locale.
QKeySequence hotKeyFromText(const QString& text)
{
    return QKeySequence::fromString(text, QKeySequence::PortableText);
}

QString hotKeyText(const QKeySequence& sequence)
{
    return sequence.toString(QKeySequence::PortableText);
}

void storeHotKey(QSettings& settings, const QString& key, const QString& editText)
{
    if (editText.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, hotKeyText(hotKeyFromText(editText)));
}

} // namespace

// Typing Ctrl+D sends Ctrl first: that press alone clears the field, then the D, carrying the Ctrl
// modifier, sets the new hot key.
bool Setting::clearsHotKey(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return true;
    default:
        return false;
    }
}

Setting::Setting(QWidget* parent) : QDialog(parent), ui(new Ui::Setting), saver(new SettingsSaver(this))
{
    initResources();
    ui->setupUi(this);
    growTextsToFont(this);

    TitleBar* bar = ui->title;
    bar->parentWindow = this;
    // With no prompt and no close handler, the close button simply closes the dialog; locked hides
    // the other two buttons and disables their actions.
    bar->exitPrompt = false;
    bar->locked = true;
    bar->update();
    bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    bar->titleText = QStringLiteral("全局设置");
    bar->titleCentered = false;
    bar->update();
    // The bar's height must be final before scrollBelowTitle, which measures from its bottom edge.
    bar->resize(width() - 2, 39);
    scrollBelowTitle();

    setWindowFlag(Qt::FramelessWindowHint);
    belongTo(this, parent);
    for (QLineEdit* edit : {ui->ed_same, ui->ed_paste}) {
        edit->setPlaceholderText(QStringLiteral("按下快捷键"));
        edit->installEventFilter(this);
    }
    // A slider cuts values to its range. Set after loadWidgets, the ranges could come too late for
    // a stored 300, and the next save would write the cut value.
    ui->hs_main->setRange(0, 100);
    ui->hs_min->setRange(0, 349);

    // Loading comes before connecting: otherwise the first widget set would run saveSettings while
    // the others still hold the form's values, which would overwrite the stored options.
    loadWidgets();
    connectWidgets();
    readShortcutSeting();
    // The control window and the main window change the sizes too; keep the sliders in step.
    followSlider(AppOptions::instance().hs_main_cloud, ui->hs_main);
    followSlider(AppOptions::instance().hs_min_cloud, ui->hs_min);
}

// The shortcuts are also children of the dialog; deleting them here takes them off its child list,
// so the base class does not delete them twice.
Setting::~Setting()
{
    delete syncShortcut;
    delete pasteShortcut;
    delete ui;
}

// The options hold the index of the chosen entry, so reordering a combo box's entries changes what
// stored values mean.
QList<QPair<QComboBox*, IntOption*>> Setting::comboOptions() const
{
    AppOptions& options = AppOptions::instance();
    return {{ui->cBox_main_p, &options.cBox_main_p_cloud},
            {ui->cBox_main_f, &options.cBox_main_f_cloud},
            {ui->cBox_min_p, &options.cBox_min_p_cloud},
            {ui->cBox_min_f, &options.cBox_min_f_cloud}};
}

QList<QPair<QSlider*, IntOption*>> Setting::sliderOptions() const
{
    AppOptions& options = AppOptions::instance();
    return {{ui->hs_main, &options.hs_main_cloud}, {ui->hs_min, &options.hs_min_cloud}};
}

QList<QPair<QCheckBox*, BoolOption*>> Setting::checkBoxOptions() const
{
    AppOptions& options = AppOptions::instance();
    return {{ui->cb_main_selected, &options.cb_main_selected},
            {ui->cb_trans, &options.cb_trans},
            {ui->cb_wifi, &options.cb_wifi},
            {ui->cb_install, &options.cb_install},
            {ui->cb_black, &options.cb_black},
            {ui->cb_always, &options.cb_always},
            {ui->cb_directOp, &options.cb_directOp},
            {ui->cb_trans2, &options.cb_trans2},
            {ui->cb_displayInput, &options.cb_displayInput},
            {ui->cb_VEXAinput, &options.cb_VEXAinput},
            {ui->cb_ControlTop, &options.cb_ControlTop}};
}

QList<QPair<QLineEdit*, StringOption*>> Setting::folderOptions() const
{
    AppOptions& options = AppOptions::instance();
    return {{ui->ed_mp4, &options.ed_mp4}, {ui->ed_jpg, &options.ed_jpg}};
}

void Setting::loadWidgets()
{
    for (const auto& [combo, option] : comboOptions())
        combo->setCurrentIndex(option->get());
    for (const auto& [slider, option] : sliderOptions())
        slider->setValue(option->get());
    const bool floating = AppOptions::instance().rb_main_float.get();
    ui->rb_main_float->setChecked(floating);
    ui->rb_main_fixed->setChecked(!floating);
    for (const auto& [box, option] : checkBoxOptions())
        box->setChecked(option->get());
    for (const auto& [edit, option] : folderOptions())
        edit->setText(option->get());
}

void Setting::connectWidgets()
{
    for (const auto& binding : comboOptions())
        connect(binding.first, qOverload<int>(&QComboBox::currentIndexChanged), this, &Setting::saveSettings);
    for (const auto& binding : sliderOptions())
        connect(binding.first, &QSlider::valueChanged, this, &Setting::saveSettings);
    for (QRadioButton* radio : {ui->rb_main_float, ui->rb_main_fixed})
        connect(radio, &QRadioButton::toggled, this, &Setting::saveSettings);
    for (const auto& binding : checkBoxOptions())
        connect(binding.first, &QCheckBox::toggled, this, &Setting::saveSettings);
    for (const auto& binding : folderOptions())
        connect(binding.first, &QLineEdit::textChanged, this, &Setting::saveSettings);
    connect(ui->cb_prompt, &QCheckBox::toggled, this, &Setting::on_btn_prompt_clicked);
}

// A slider move saves and announces its option, which arrives back here; the comparison ends that
// circle. The connection is direct so the slider moves during the announcement: if queued, a
// saveSettings in between would write the old position over the new value.
void Setting::followSlider(IntOption& option, QSlider* slider)
{
    connect(
        &option, &IntOption::valueChanged, this,
        [slider](int value) {
            if (slider->value() != value)
                slider->setValue(value);
        },
        Qt::DirectConnection);
}

// The sender does not matter: each listed widget is compared with its option. Moving hs_main from
// 40 to 41 collects one change and leaves the others out.
void Setting::saveSettings()
{
    // Only the options whose value changed are written, all in one save; a save with none changed writes what
    // an earlier one could not.
    OptionChanges changes;
    for (const auto& [combo, option] : comboOptions())
        changes.set(*option, combo->currentIndex());
    for (const auto& [slider, option] : sliderOptions())
        changes.set(*option, slider->value());
    changes.set(AppOptions::instance().rb_main_float, ui->rb_main_float->isChecked());
    for (const auto& [box, option] : checkBoxOptions())
        changes.set(*option, box->isChecked());
    for (const auto& [edit, option] : folderOptions())
        changes.set(*option, edit->text());
    if (!changes.isEmpty() || hasPendingSettingsChanges(settingsFile))
        saver->save(settingsFile, changes.change());
    changes.announce();
}

// Goes through the check box, whose toggled signal runs saveSettings; a state the box already has
// emits nothing.
void Setting::setDirectOp(bool directOp)
{
    ui->cb_directOp->setChecked(directOp);
}

void Setting::on_btn_prompt_clicked()
{
    saver->save(ExitMsgBox::settingsFile(), ExitMsgBox::promptChange(ui->cb_prompt->isChecked()));
}

// The prompt answer and the free area are read at each show, since both can change while the
// dialog is hidden. If the box changes state here, its signal stores that same answer again.
void Setting::showEvent(QShowEvent* event)
{
    ui->cb_prompt->setChecked(ExitMsgBox::shouldPrompt());
    fitFreeArea();
    QDialog::showEvent(event);
}

// Everything below the title bar goes into a scroll area, placed as designed: a scaled desktop's free area may be
// lower than the dialog.
void Setting::scrollBelowTitle()
{
    const QPoint origin(1, ui->title->geometry().bottom() + 1); // inside the dialog's border
    // Has no parent yet; as a child of the dialog it would turn up in the loop below.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settingContent"));
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child == ui->title)
            continue;
        // Read before setParent, which moves the widget to (0, 0). With origin (1, 40), a child at
        // (21, 60) lands at (20, 20).
        const QPoint at = child->pos() - origin;
        child->setParent(content);
        child->move(at);
    }
    // Leaves one pixel of border left, right and below. A 600 x 700 dialog with origin y 40 gives
    // 598 x 659, the same size placeScroll computes, so nothing scrolls.
    content->setFixedSize(size() - QSize(2, origin.y() + 1));
    scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // Remembered because fitFreeArea may shrink the dialog, and the next show must start from the
    // full size.
    designedSize = size();
    placeScroll();
}

// The designed size where the free area holds it; else as high as the area, wider by the scroll bar.
void Setting::fitFreeArea()
{
    const QRect area = landingArea(this);
    const bool scrolls = designedSize.height() > area.height();
    // For a designed 600 x 700, a free height of 650 and a bar 17 wide, the dialog becomes 617 x
    // 650. The viewport is then 617 - 2 - 17 = 598 wide, exactly the content's width, so no
    // horizontal bar is missed.
    const int bar = scrolls ? scroll->verticalScrollBar()->sizeHint().width() : 0;
    resize(designedSize.width() + bar, qMin(designedSize.height(), area.height()));
    ui->title->resize(width() - 2, ui->title->height());
    placeScroll();
}

void Setting::placeScroll()
{
    const int top = ui->title->geometry().bottom() + 1;
    scroll->setGeometry(1, top, width() - 2, height() - top - 1);
}

// Cancelling returns an empty string and keeps the old folder. A chosen one is saved through the
// edit's textChanged signal.
void Setting::chooseFolder(QLineEdit* edit)
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Folder"), QString(),
                                                             QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        edit->setText(folder);
}

void Setting::openFolder(const QLineEdit* edit)
{
    if (!edit->text().isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(edit->text()));
}

// setupUi connects the on_..._clicked slots by name, so renaming a button or its slot breaks the
// link without a compile error.
void Setting::on_btn_changeMp4_clicked()
{
    chooseFolder(ui->ed_mp4);
}

void Setting::on_btn_openMp4_clicked()
{
    openFolder(ui->ed_mp4);
}

void Setting::on_btn_changeJpg_clicked()
{
    chooseFolder(ui->ed_jpg);
}

void Setting::on_btn_openJpg_clicked()
{
    openFolder(ui->ed_jpg);
}

QLineEdit* Setting::hotKeyEdit(HotKey which) const
{
    return which == HotKey::Sync ? ui->ed_same : ui->ed_paste;
}

QPushButton* Setting::hotKeyDeleteButton(HotKey which) const
{
    return which == HotKey::Sync ? ui->btn_del : ui->btn_del_2;
}

QPushButton* Setting::hotKeyStateButton(HotKey which) const
{
    return which == HotKey::Sync ? ui->btn_ok : ui->btn_ok_2;
}

QxtGlobalShortcut*& Setting::hotKeyShortcut(HotKey which)
{
    return which == HotKey::Sync ? syncShortcut : pasteShortcut;
}

void Setting::readShortcutSeting()
{
    QSettings settings(settingsFile, QSettings::IniFormat);
    const QKeySequence sync = hotKeyFromText(settings.value(syncHotKeyKey).toString());
    // With no key stored, paste gets Ctrl+D while sync has no hot key.
    const QKeySequence paste = hotKeyFromText(settings.value(pasteHotKeyKey, defaultPasteHotKey).toString());
    for (const auto& [which, sequence] : {qMakePair(HotKey::Sync, sync), qMakePair(HotKey::Paste, paste)}) {
        if (sequence.isEmpty())
            continue;
        hotKeyEdit(which)->setText(hotKeyText(sequence));
        registerHotKey(which, sequence);
    }
}

void Setting::cancelHotKey()
{
    for (const HotKey which : {HotKey::Sync, HotKey::Paste}) {
        QxtGlobalShortcut*& shortcut = hotKeyShortcut(which);
        delete shortcut;
        shortcut = nullptr;
    }
}

void Setting::reLoadSetting()
{
    readShortcutSeting();
}

void Setting::saveShortcutSeting()
{
    // The texts are copied into the lambda, so it does not depend on the edits when the saver runs
    // it.
    saver->save(settingsFile, [sync = ui->ed_same->text(), paste = ui->ed_paste->text()](QSettings& settings) {
        storeHotKey(settings, syncHotKeyKey, sync);
        storeHotKey(settings, pasteHotKeyKey, paste);
    });
}

void Setting::registerHotKey(HotKey which, const QKeySequence& sequence)
{
    QxtGlobalShortcut*& shortcut = hotKeyShortcut(which);
    // The old shortcut must release its combination first, or registering the same one again could
    // fail.
    delete shortcut;
    shortcut = new QxtGlobalShortcut(this);
    // Another program may hold the combination. The text stays in the edit and the file; the state
    // picture shows the failure.
    if (!shortcut->setShortcut(sequence)) {
        setHotKeyState(which, 2);
        qDebug().noquote() << (which == HotKey::Sync ? QStringLiteral("注册同步开关切换热键失败！")
                                                     : QStringLiteral("注册粘贴热键失败！"));
        return;
    }
    if (which == HotKey::Sync)
        connect(shortcut, &QxtGlobalShortcut::activated, this, &Setting::transSameSlot);
    else
        connect(shortcut, &QxtGlobalShortcut::activated, this, &Setting::pasteSig, Qt::DirectConnection);
    setHotKeyState(which, 1);
}

void Setting::clearHotKey(HotKey which)
{
    QxtGlobalShortcut*& shortcut = hotKeyShortcut(which);
    delete shortcut;
    shortcut = nullptr;
    // Must precede the save below, which reads the edits' texts.
    hotKeyEdit(which)->clear();
    hotKeyDeleteButton(which)->hide();
    hotKeyStateButton(which)->hide();
    saveShortcutSeting();
}

void Setting::setHotKeyState(HotKey which, int state)
{
    // State 1 means registered; any other value, such as the 2 passed on failure, selects the
    // second picture.
    hotKeyDeleteButton(which)->setIcon(QIcon(QStringLiteral(":/resource/same/error.png")));
    hotKeyStateButton(which)->setIcon(
        QIcon(state == 1 ? QStringLiteral(":/resource/same/ok.png") : QStringLiteral(":/resource/same/del.png")));
    hotKeyDeleteButton(which)->show();
    hotKeyStateButton(which)->show();
}

void Setting::setSameSta(int s)
{
    setHotKeyState(HotKey::Sync, s);
}

void Setting::setPasteSta(int s)
{
    setHotKeyState(HotKey::Paste, s);
}

void Setting::on_btn_del_clicked()
{
    clearHotKey(HotKey::Sync);
}

void Setting::on_btn_del_2_clicked()
{
    clearHotKey(HotKey::Paste);
}

// Returning true keeps the press from the edit, so Tab, Enter and Esc become hot keys here instead
// of moving focus or closing the dialog.
bool Setting::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || (watched != ui->ed_same && watched != ui->ed_paste))
        return false;
    const HotKey which = watched == ui->ed_same ? HotKey::Sync : HotKey::Paste;
    QLineEdit* edit = hotKeyEdit(which);
    if (!edit->hasFocus())
        return false;
    const auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (clearsHotKey(keyEvent->key())) {
        clearHotKey(which);
        return true;
    }
    // Modifier bits lie above the key codes, so D with Ctrl held combines into Ctrl+D.
    const QKeySequence sequence(keyEvent->key() | int(keyEvent->modifiers()));
    edit->setText(hotKeyText(sequence));
    saveShortcutSeting();
    registerHotKey(which, sequence);
    return true;
}

void Setting::transSameSlot()
{
    // False only when both are on. With same_mouse on and same_key off the result is true, so a
    // mixed state ends with both on.
    const bool value = !(same_mouse.get() && same_key.get());
    OptionChanges changes;
    changes.set(same_key, value);
    changes.set(same_mouse, value);
    // A hot key, pressed in any window: told over the one in use.
    SaveNotices::tell(nullptr, changes.save());
}
