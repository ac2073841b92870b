#pragma once
// "全局设置": edits the preferences of "set.ini" (stored the moment they change, the window never waiting for
// another program's lock: see SettingsSaver), whether closing the main panel asks first, the save folders, and
// the two global hot keys (sync toggle and paste).

#include "options.h"
#include "settingkeys.h"

#include <QDialog>
#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QSize>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QxtGlobalShortcut;
class IntOption;
class SettingsSaver;
class StringOption;

namespace Ui {
class Setting;
}

class Setting : public QDialog {
    Q_OBJECT
public:
    explicit Setting(QWidget* parent);
    ~Setting() override;

    // Synchronous operation; the main window's sync switch sets same_key, then same_mouse.
    BoolOption same_mouse{SettingKey::same_mouse, false};
    BoolOption same_key{SettingKey::same_key, false};

    // Keys that clear a hot key field rather than set one: erasing keys, and a modifier alone until the
    // combination is complete.
    static bool clearsHotKey(int key);

signals:
    // The paste hot key was pressed (GUI thread).
    void pasteSig();

public slots:
    void setDirectOp(bool directOp);
    // The group hot keys may need the keys of this dialog: cancelHotKey releases both (they stay in the edits
    // and in "set.ini"), reLoadSetting registers them again from "set.ini".
    void cancelHotKey();
    void reLoadSetting();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void saveSettings();
    void on_btn_changeMp4_clicked();
    void on_btn_openMp4_clicked();
    void on_btn_changeJpg_clicked();
    void on_btn_openJpg_clicked();
    void on_btn_del_clicked();
    void on_btn_del_2_clicked();
    void setSameSta(int s);
    void setPasteSta(int s);
    void readShortcutSeting();
    void saveShortcutSeting();
    void transSameSlot();

private:
    enum class HotKey { Sync, Paste };

    // Not in the meta-object: connectSlotsByName would look for a widget "btn_prompt" and warn at every start.
    void on_btn_prompt_clicked();
    void scrollBelowTitle();
    void fitFreeArea();
    void placeScroll();

    QList<QPair<QComboBox*, IntOption*>> comboOptions() const;
    QList<QPair<QSlider*, IntOption*>> sliderOptions() const;
    QList<QPair<QCheckBox*, BoolOption*>> checkBoxOptions() const;
    QList<QPair<QLineEdit*, StringOption*>> folderOptions() const;
    void loadWidgets();
    void connectWidgets();
    void followSlider(IntOption& option, QSlider* slider);
    void chooseFolder(QLineEdit* edit);
    static void openFolder(const QLineEdit* edit);

    QLineEdit* hotKeyEdit(HotKey which) const;
    QPushButton* hotKeyDeleteButton(HotKey which) const;
    QPushButton* hotKeyStateButton(HotKey which) const;
    QxtGlobalShortcut*& hotKeyShortcut(HotKey which);
    void registerHotKey(HotKey which, const QKeySequence& sequence);
    void clearHotKey(HotKey which);
    void setHotKeyState(HotKey which, int state);

    Ui::Setting* ui;
    SettingsSaver* saver;
    QScrollArea* scroll = nullptr; // what lies below the title bar
    QSize designedSize;
    QxtGlobalShortcut* syncShortcut = nullptr;
    QxtGlobalShortcut* pasteShortcut = nullptr;
};
