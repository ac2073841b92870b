#pragma once
// The client's main window: builds every top-level part of the client at start-up, signs the user in,
// hosts the phone wall, the device list and the web tabs, and ends the process when it goes.

#include "devicecount.h"
#include "floatingwindow.h"
#include "groupconfig.h"
#include "grouprows.h"

#include <QAtomicInt>
#include <QMainWindow>
#include <QMap>
#include <QJsonArray>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>
#include <QVector>

#include <atomic>
#include <functional>
#include <limits>
#include <optional>
#include <memory>

class BulletinWidget;
class Clips;
class ContactWX;
class ControlWindowDialog;
namespace Device {
class DevicePhone;
}
class MenuChoices;
class QContextMenuEvent;
class QGraphicsItem;
class QMenu;
class CoverWidget;
class CoverWidget2;
class ExchangePhone;
class FixNames;
class FixOrders;
class MyWebView;
class OnlinContact;
class FloatNumWidget;
class HttpApiClient;
class HttpServer;
struct ScreenshotUrlInfo;
class Login;
class PComboBox;
class PicTextLabel;
class PListItem;
class QLabel;
class QPushButton;
class QTimer;
class QWebEngineView;
class Setting;
class UploadDevs;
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
    // The same counts on two lines, where the screen leaves the list column too narrow for one.
    static QString counterLines(int selected, int cast, int total);

    // The registered device of `id`; null when there is none (or no registry).
    static QSharedPointer<Device::DevicePhone> deviceById(const QString& id);

    // ---- mainwindow_menus.cpp ----
    // A right click on a tile (table) or a list row: the phone it names and whether the several-phones menu
    // opens. Applies the selection of a right click.
    struct MenuTarget {
        QString id;
        bool multi = false;
        bool valid = false;
    };
    MenuTarget selectForMenu(QGraphicsItem* item, bool table);
    // Each menu is built afresh for one opening; the show functions run it at its place.
    std::unique_ptr<MenuChoices> singleMenu(const QString& id, bool table);
    std::unique_ptr<MenuChoices> multiMenu(const QString& id);
    std::unique_ptr<MenuChoices> operatesMenu();
    std::unique_ptr<MenuChoices> sortMenu();
    std::unique_ptr<MenuChoices> allTypeMenu();
    int currentSortType() const { return sortType; }
    int currentFilterVipType() const { return filterVipType; }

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
    // The counts on one line, or on two where one is wider than counterRoom.
    void showCounters();

public:
    // Forgets the last scan counts and arms the expiry check again, as at the start of a run (tests build
    // several windows in one process).
    static void forgetScanReports();
    // The expiry reminder has not yet been considered in this run.
    static bool expiryCheckPending();

private:
    // Once per run, at the first signalled scan report: the reminder when a phone expires within a week.
    void checkExpiry();


    // ---- mainwindow_menus.cpp ----
private slots:
    void pRightClicked(QGraphicsItem* item, bool table);
    void showSingleMenu(const QString& id, bool table);
    void showMultiMenu(QContextMenuEvent* event, const QString& id, bool table);
    void showOperates();
    void showSortMenu();
    void showAllTpyeMenu();

    // ---- mainwindow_batch.cpp ----
    // Each acts on the operable selected phones.
    void rebootPhone();
    void resetPhone();
    void newPhone();
    void ScreenShot();
    // On a pool thread.
    void ScreenShotWorker();
    void handleScreenShotResult(int success, int fail);
    // 1 starts, 2 stops, 3 uninstalls the apps picked first; 4 clears memory.
    void batchApp(int index);

    // ---- mainwindow_frame.cpp ----
public:
    // Docked: a child of "frame_Control"; floating: a window of its own.
    ControlWindowDialog* mainControlWindow() const { return mainControl; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private slots:
    // visible true floats the main control window, false docks it in "frame_Control".
    void mainFloatChanged(bool visible);
    void ControlWindowDialogHasPhone(bool has);
    void ControlWindowDialogSizeChanged(QSize size);
    void itemUpdateReq(QString deviceId);
    // Any thread. On the GUI thread it returns when the box has closed (at most timeout ms); elsewhere at once.
    void SHowMassage(QString msg, QString title = QStringLiteral("提示"), int timeout = 3000);
    // "btnContract": folds the device-list column with its counter line, or unfolds them.
    void toggleListColumn();

private:
    void connectFrame();
    void layoutFrame();
    // The smallest size grows to what the window holds, within the available area of the window's screen; it
    // never shrinks back otherwise. The counter line takes the room that area leaves the list column.
    void fitMinimumToContent();
    // The list column's width as the counter line makes it; 0 while the column is folded.
    int listColumnWidth() const;
    void placeWallCover(bool show);
    // Lays `cover` exactly over the phone wall, in its own parent's coordinates.
    void coverWall(QWidget* cover);

private:
    void initUI();
    void setUpTitleBar();
    void setUpDeviceList();
    void setUpButtonIcons();
    void createTypeMenuButton();
    void placeTypeMenuButton();
    // Hides what the tool row has no room for in a window narrower than its minimum; shows it all again where
    // the row is wide enough.
    void fitToolRow();
    void connectButtons();
    void signIn();
    void startHttpServer();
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
    void warnOfHighFps(int level);

    // ---- mainwindow_menus.cpp ----
    // The ids of getDeviceList(filter), in its order.
    static QStringList selectedIds(int filter);
    void applySortType(int type);
    void applyFilterVipType(int type);
    static void copyToClipboard(const QStringList& ids);
    void reopenCasting(const QStringList& ids);
    void addSortAndLevelEntries(MenuChoices& choices, QMenu* where);
    void addLevelEntries(MenuChoices& choices, QMenu* where, int levels);
    void addDeviceCommands(MenuChoices& choices, QMenu* where);
    // `guard` wraps each entry's command (the operations menu acts only while phones are selected).
    void addGroupEntries(MenuChoices& choices, QMenu* where, int firstRow,
                         const std::function<std::function<void()>(std::function<void()>)>& guard);
    void addSecondaryEntries(MenuChoices& choices, QMenu* where, std::function<void()> open, bool multi);
    void addSecondaryFpsEntries(MenuChoices& choices, QMenu* where);
    // "升级云手机" of the one-phone menu.
    void upgradePhone(const QString& id);

    // ---- mainwindow_batch.cpp ----
    using DeviceCallFunction = bool (*)(HttpApiClient*, QStringList, QString&);
    bool confirmForPhones(const QString& title, const QString& text);
    // On the global pool; a failure is told with the service's message.
    void runDeviceCall(DeviceCallFunction call, const QStringList& ids);
    int saveScreenShots(const QMap<QString, QString>& names, const QList<ScreenshotUrlInfo*>& items);
    // Clears the busy flag and reports, on the GUI thread.
    void endScreenShots(std::function<void()> report);
    // The packages picked in a modal picker for app operation `index`; empty when cancelled or none.
    QStringList pickApps(int index);

    Ui::MainWindow* form;
    PComboBox* groupFilter;
    QPushButton* typeMenuButton = nullptr;
    Login* login = nullptr;
    CoverWidget* coverPage = nullptr;
    CoverWidget2* wallCover = nullptr;
    QWebEngineView* overlayView = nullptr;
    QWebEngineView* channelView = nullptr;
    WebBridge* bridge = nullptr;
    Setting* settingDialog = nullptr;
    // Null until construction reaches it (a close during construction finds none).
    ControlWindowDialog* mainControl = nullptr;
    FloatNumWidget* floatNum = nullptr;
    HttpServer* httpServer = nullptr;
    // The floating tool strip; it follows the window's moves.
    QPointer<FloatingWindow> toolStrip;
    bool signedIn_ = false;

    // A device reload runs (the first scan counts as one): its end reloads the groups.
    bool reloading = false;
    QTimer* counterTimer = nullptr;
    int totalCount = 0;
    int castCount = 0;
    int selectedCount = 0;
    // How wide the counter line may grow on the window's screen (see fitMinimumToContent).
    int counterRoom = std::numeric_limits<int>::max();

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
    // `call` runs on the global pool; on the GUI thread `apply` gets a success, a failure is told to the user.
    void runGroupCall(std::function<GroupCallResult()> call, std::function<void(const GroupCallResult&)> apply);
    // `applied` gets the ids the call named once the service took it.
    void changeSelectedGroup(int id, const std::function<void(const QStringList&)>& applied);
    void requestReloadScan();

    static constexpr int noRememberedGroup = -10;
    QList<GroupInfo> groupList;
    // The groups as this window read them or last saved them: another client's changes since are kept.
    StoredGroups savedGroups;
    QString groupAllKey;
    QPointer<QxtGlobalShortcut> allGroupsShortcut;
    int maxGroupId = 2;
    int rememberedGroupIndex = noRememberedGroup;
    QTimer* groupCountTimer = nullptr;
    // The multi-group filter's last applied selection; unset matches no selection.
    std::optional<QString> appliedGroupSelection;
    // The sort and product-level filter of both views.
    int sortType = 0;
    int filterVipType = 0;
    // 1 while a screenshot batch runs.
    QAtomicInt screenShotBusy = 0;

    // ---- mainwindow_casting.cpp ----
public:
    // Tests replace the pause of the cast batch (run on the pool thread with the position it follows; empty:
    // 3000 ms) and the time the scanner and the registry stay held after a batch (ms).
    void setCastTiming(std::function<void(int position)> pause, int holdMs);
    // A cast batch still runs on the pool, stopped or not.
    bool isCasting() const { return castRuns > 0; }

public slots:
    void NotSelectAll();
    void fixSize();

private slots:
    void castBatchTask();
    void cancelCastTask();
    void selectAllVisible();
    void applySearchFilters();
    void applyControlTop(bool onTop);

private:
    // A visible list row and its position in the registry's list, invisible rows counted.
    struct ListedRow {
        int position;
        QPointer<PListItem> item;
    };
    QVector<ListedRow> visibleRows() const;
    // A new casting run: older runs stop at their next check.
    int startCastRun();
    bool isLatestCastRun(int generation);
    void releaseScanningLater(int generation);
    void endCasting();

    int castGeneration = 0;
    QMutex castGenerationMutex;
    int lastCastBatch = 0; // the generation of the latest cast batch
    std::atomic_int castRuns{0};
    std::function<void(int)> castPause;
    int castHoldMs = 50000;

    // ---- mainwindow_upload.cpp ----
public slots:
    void uploadFilesSlot();
    // id: empty for the selected phones, a device id for one phone, "sp" for the cloud storage only.
    void uploadFiles(QString id, QWidget* parent = nullptr);
    void installAPK(QString id = QString());

private:
    // Replaces the upload dialog by a new one for `files`.
    void openUploadDialog(const QStringList& files, const QString& id);

    QPointer<UploadDevs> uploadDialog;

    // ---- mainwindow_paste.cpp ----
public:
    Clips* clipsWindow() const { return pasteTool; }

public slots:
    // The sending control window gets the paste tool docked beside it; `id` is not used.
    void PasteSlot(QString id);

private:
    // Created hidden at construction, without parent.
    Clips* pasteTool = nullptr;
    // Only the last control window that asked drives the tool.
    QMetaObject::Connection pasteMoveConnection;
    QMetaObject::Connection pasteFocusConnection;
    QMetaObject::Connection pasteCloseConnection;

    // ---- mainwindow_windows.cpp ----
public:
    // The open secondary control windows by device id.
    QMap<QString, QPointer<ControlWindowDialog>> secondaryWindows() const;

private slots:
    void mulitActSlot(QString id, bool msg = true);
    void ControlIDChangedSlot(QString oldID, QString newID);
    // 1 tile, 2 stack, 3 minimise, 4 restore, 5 close, 6 place after an opening; others nothing.
    void arrangeSecondaryWindows(int mode);
    void updateSecondaryLevel();

private:
    static Qt::WindowFlags controlWindowFlags(bool onTop);
    void reflagSecondaryWindow(ControlWindowDialog* window, Qt::WindowFlags flags);
    // Forgets the window under every id it is registered by, unbinds those phones and deletes it later.
    void releaseSecondaryWindow(ControlWindowDialog* window);
    void hideControlWindowOf(const QString& id);
    void closeSecondaryWindows();
    QList<ControlWindowDialog*> secondariesByOrder() const;
    void placeSecondaries(int mode);

    QMap<QString, QPointer<ControlWindowDialog>> secondaryWindows_;

    // ---- mainwindow_location.cpp ----
public slots:
    // The operations menu's "批量修改GPS": the location dialog, then its point to the selected phones' tiles.
    void modifyGPS();

    // ---- mainwindow_order.cpp ----
private:
    // OrderEdit for the phone, then the service; the registry takes the values the service accepted.
    void editOrderAndName(QString id);
    void applyOrderAndName(const QString& id, int order, const QString& name);
    // Single shot, 500 ms after an accepted change: the wall lays out again ("orderRelayoutTimer").
    QTimer* orderRelayoutTimer = nullptr;

    // ---- mainwindow_strip.cpp ----
public:
    FloatingWindow* toolStripWindow() const { return toolStrip; }

private slots:
    // `p` in the wall's coordinates.
    void MouseMoveSlot(QPoint p);
    // `tileCorner`: the selected tile's bottom-left corner in the wall's coordinates; x = -1 hides the strip.
    void placeToolStrip(QPoint tileCorner);

private:
    void createToolStrip();
    void connectToolStrip();

    // ---- mainwindow_update.cpp ----
private:
    // Once, during construction: a newer version announced by the service starts the updater (or, without
    // one, sends the user to the web site) and closes the window.
    void checkUpdate();
    void sendToProductSite();

    // The version check closed the window: construction stops there and the process ends.
    bool closedForUpdate = false;

    // ---- notice marquee ----
public:
    BulletinWidget* noticeMarquee() const { return bulletin; }

private:
    // Placed in the title area by layoutFrame.
    BulletinWidget* bulletin = nullptr;

    // ---- mainwindow_contact.cpp ----
protected:
    // The contact labels' hovers and clicks; the check box "全选" moving takes the all-type arrow along.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // Once, at construction: the labels at once, the account's part whenever the account's data arrives.
    void refreshContact();
    // The announcement, in a box on the first tick of a 1000 ms timer at which the window is visible, once no
    // other box is open over it.
    void notice();
    void showNoticeWhenVisible();

private:
    void createContactLabels();
    void applyAccountContact();
    void createTutorCard(const QString& imageUrl);
    // From right to left; the tutor's label only once it exists.
    QList<QLabel*> contactLabels() const;
    // Right to left from the title bar's buttons, at y 0; part of layoutFrame.
    void placeContactLabels();

    QLabel* tutorLabel = nullptr;
    ContactWX* contactCard = nullptr;
    PicTextLabel* serviceLabel = nullptr;
    PicTextLabel* speakerLabel = nullptr;
    QLabel* qqGroupLabel = nullptr;
    bool announcementDue = true;
    // Single shot, 1000 ms; made by the first notice().
    QTimer* noticeTimer = nullptr;

    // ---- mainwindow_pages.cpp ----
public:
    // Where the service's pages open: tab 1, tab 2, the customer-service popup, the home popup and the batch
    // pages. All are made once by the constructor.
    MyWebView* shopWebView() const { return shopView; }
    QWebEngineView* channelWebView() const { return channelView; }
    OnlinContact* contactPopup() const { return firstPopup; }
    OnlinContact* pagePopup() const { return homePopup; }
    FixNames* renamePage() const { return renameDialog; }
    FixOrders* renumberPage() const { return renumberDialog; }
    ExchangePhone* exchangePage() const { return exchangeDialog; }

private slots:
    void showHelp();
    // qtActive: 0 purchase, 1 renewal, 2 upgrade. id: one device id or several joined with ",".
    void showShop(bool isNav, int qtActive = 0, QString id = QString());
    void code();
    void transPhone();
    void showRenewal(QString id);
    // id is not used: the exchange page gets the selected phones.
    void exchangePhone(QString id);
    void showContact();
    void panSlot();
    // When a control window asks, the home popup stays above it from then on (without being its child).
    void NewSpecPhone(QString id);
    void fixSn();
    void fixName();
    void showAnnouncement();

private:
    static constexpr QSize widePopup{1024, 670};
    static constexpr QSize narrowPopup{378, 741};

    void createPopups();
    void createShopView();
    void connectPageButtons();
    void connectPages();
    // Tab 0, navigation item 0 and a device reload: a page is finished.
    void backToWall();
    // `restore` shows a minimised popup normal again.
    void openInHomePopup(const QString& address, const QString& title, QSize size, bool restore);
    void openShop(const QString& address, const QJsonArray& devices, int qtActive);

    OnlinContact* firstPopup = nullptr;
    OnlinContact* homePopup = nullptr;
    MyWebView* shopView = nullptr;
    FixNames* renameDialog = nullptr;
    FixOrders* renumberDialog = nullptr;
    // No parent: a window of its own, deleted by the destructor.
    ExchangePhone* exchangeDialog = nullptr;

    // ---- mainwindow_nav.cpp ----
private slots:
    void navItemClicked(int id);
    void claimGift();
    void renewalDevice(QStringList idList);

    // ---- mainwindow_exit.cpp ----
public:
    // The end when the process ends without its event loop (Qt's X11 plugin calls exit() once the connection to
    // the X server broke): saveBeforeEnd's saves, on the calling thread, what is to be told only logged, as no
    // display remains for a box. Nothing when the end already began.
    void saveBeforeLostDisplayEnds();

private slots:
    // Once, as the client ends (the window closed, or the event loop ended without it): the workers that save
    // stopped, then every change not saved yet is saved once more, waiting for other programs' locks at most
    // saveLockWaitMs in all; what still cannot be saved, and what a save did besides, is told in one box over
    // the window.
    void saveBeforeEnd();

private:
    // False when the end already began; otherwise it begins: saves are no longer told one by one.
    bool beginEnd();
    // A close asked for while the end's saves run is refused: the window goes once they ended.
    enum class EndSaves { NotYet, Running, Done };
    EndSaves endSaves = EndSaves::NotYet;
};

// ---- mainwindow_update.cpp ----
// "v3.2.54" -> 30254: lower-case "v" dropped, the "."-separated parts weighted 1, 100, 10000, ... from the
// last; a part that is no number counts 0.
int versionToInt(const QString& version);
