#pragma once
// The client's main window: builds every top-level part of the client at start-up, signs the user in,
// hosts the phone wall, the device list and the web tabs, and ends the process when it goes.

#include "devicecount.h"
#include "grouprows.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class ControlWindowDialog;
class CoverWidget;
class CoverWidget2;
class Login;
class PComboBox;
class QPushButton;
class QTimer;
class QWebEngineView;
class Setting;
class StatNums;
class WebBridge;
namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    // Ends the process (exit code 0) through endProcess.
    ~MainWindow() override;

    // False after a refused sign-in: the window then stays hidden until the process ends.
    bool signedIn() const { return signedIn_; }

    // The rich text of the counter line under the device list.
    static QString counterLine(int selected, int cast, int total);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void navInit();

    // ---- mainwindow_counters.cpp ----
    // total -1: unchanged. Debounced: the line follows 100 ms after the last call.
    void updateDevNums(int total, int online, int selected);
    void doUpdateDevNums();
    void refreshCloudPhoneNum(bool init, DeviceCount deviceCount);
    void finishedScan();

private:
    void initUI();
    void setUpTitleBar();
    void setUpDeviceList();
    void setUpButtonIcons();
    void createTypeMenuButton();
    void connectButtons();
    void signIn();
    void createWebViews();
    void createMainControlWindow();
    void applyStyleSheet();

    // ---- mainwindow_connect.cpp ----
    void initConnect();
    void connectScanner();
    void showSameState();
    void bindSameSwitches();
    void bindWallFlags();
    void connectWallAndControl();

    Ui::MainWindow* form;
    PComboBox* groupFilter;
    QPushButton* typeMenuButton = nullptr;
    Login* login = nullptr;
    CoverWidget* coverPage = nullptr;
    CoverWidget2* wallCover = nullptr;
    StatNums* statNums = nullptr;
    QWebEngineView* overlayView = nullptr;
    QWebEngineView* channelView = nullptr;
    WebBridge* bridge = nullptr;
    Setting* settingDialog = nullptr;
    // Null until construction reaches it (a close during construction finds none).
    ControlWindowDialog* mainControl = nullptr;
    bool signedIn_ = false;

    // A device reload runs (the first scan counts as one): its end reloads the groups.
    bool reloading = false;
    QTimer* counterTimer = nullptr;
    int totalCount = 0;
    int castCount = 0;
    int selectedCount = 0;

    // ---- mainwindow_groups.cpp ----
public:
    // The group key of a row of "comboBox" (-1: the current row): see groupKeyOfRow.
    QString groupKeyAt(int index = -1) const;

private slots:
    void changeGroup(int index);
    void changeGroupSelected();
    void setGroupsSelected(bool onoff);
    void copyCombox2m();
    // Also reached by name from the phone menus and tests.
    void moveSelectedToGroup(QString name);
    void clearSelectedGroup();
    void refreshCloudDevices();
    void scheduleGroupCounts();
    void refreshGroupCounts();

private:
    struct GroupCallResult {
        bool ok = false;
        QString message;
        int id = 0;
    };

    void connectGroupButtons();
    void bindGroupSwitch();
    void loadGroups();
    void saveGroups();
    void addGroup();
    void editGroup();
    void deleteGroup();
    void editAllKey();
    void editGroupAt(int row);
    void renameGroup(int id, const QString& name, const QString& key);
    void rekeyGroup(int id, const QString& key);
    void addGroupItem(QString name, int id);
    void setGroupItemCount(int index, QString key, int count = -1);
    int groupIndexOf(int id) const;
    bool nameRefused(const QString& name);
    void selectGroupRow(int id);
    // A registration for `text` that runs `action`; null (and logged) when the system refuses the key.
    QxtGlobalShortcut* grabGroupKey(const QString& text, const std::function<void()>& action);
    // Replaces `key` and `shortcut` by `text`: an empty text releases them; a text that gives no key changes
    // nothing; a refused key changes nothing and tells the user.
    void replaceGroupKey(QString& key, QPointer<QxtGlobalShortcut>& shortcut, const QString& text,
                         const std::function<void()>& action);
    // `call` runs on the global pool; `apply` gets its result on the GUI thread.
    void runGroupCall(std::function<GroupCallResult()> call, std::function<void(const GroupCallResult&)> apply);
    void changeSelectedGroup(int id, const std::function<void()>& applied);
    void requestReloadScan();
    void showGroupNotice(const QString& text);

    static constexpr int noRememberedGroup = -10;
    QList<GroupInfo> groupList;
    QString groupAllKey;
    QPointer<QxtGlobalShortcut> allGroupsShortcut;
    int maxGroupId = 2;
    int rememberedGroupIndex = noRememberedGroup;
    QTimer* groupCountTimer = nullptr;
    // The multi-group filter's last applied selection; unset matches no selection.
    std::optional<QString> appliedGroupSelection;
};

