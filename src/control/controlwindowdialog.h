#pragma once
// The window in which the user controls one cloud phone: title bar, the phone's screen, a column of buttons
// and an optional input strip, with the app list, the quick phrases and the panel of more buttons beside it.
// The main window keeps one main control window (docked or floating) and up to eight secondary ones.
// GUI thread; pool tasks reach it only through guarded pointers checked on the GUI thread.

#include "controlwindowtargets.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class AppList;
class ControlRender;
class MoreButtons;
class Phone;
class ShortMsg;
class Ui_ControlWindow;

class ControlWindowDialog : public QDialog {
    Q_OBJECT
public:
    ControlWindowDialog(QWidget* parent, bool isMulit);
    ~ControlWindowDialog() override;

    // ---- controlwindowdialog.cpp: construction, layout and the panels ----
    // The screen as the tiles see it; null when the form has no screen.
    ControlRender* controlRender();
    QString controlPhoneId();
    void moveToCenter(QWidget* w);
    // Hidden, the phone screen keeps its place in the layout and starts no OpenGL.
    void setScreenShown(bool shown);
    // Shows the synchronisation state on the "同步" box of the main control window (silent).
    void setSameChecked(bool checked);

    // ---- controlwindowdialog_buttons.cpp ----
    // Scope 0 follows "same_mouse" (swipes), scope 1 "same_key" (everything else); the held phone first.
    DeviceList targetPhones(int scope);

signals:
    void CheckStateChanged(bool checked);
    void installAPK(QString devid);
    void uploadFile(QString devid, QWidget* parent);
    void adbshell(QString devid);
    void fileManage();
    void resize1Sig();
    void horizonChangedSig(bool horizontal);
    void showMsgReq(QString msg);
    void SizeChanged(QSize size);
    void hasControlPhoneSig(bool hasPhone);
    void closeSig(QString id);
    void PasteSig(QString id);
    void newPhoneSig(QString id);
    void PosMove();
    void FocuinSig();
    void ControlIDChanged(QString oldID, QString newID);
    void secondScreenFpsSig(int level);

public slots:
    // ---- controlwindowdialog_size.cpp ----
    void setHorizen(bool horizontal);
    void setHorizenCloud(bool horizontal);

    // ---- controlwindowdialog_buttons.cpp ----
    void paste();
    void paste1(QString text);
    void ShortMsgChanged(QString text);
    void AppOpsSlot(int index, QString pkg);

    // ---- controlwindowdialog.cpp ----
    void showMsg(QString msg);
    bool hasControlPhone();
    void disableMove(bool disable);

    // ---- controlwindowdialog_switching.cpp ----
    void setLevel(int level);
    void setLevel2(int adjustLevel);

    // ---- controlwindowdialog.cpp ----
    int getOrder() { return order; }
    void setOrder(int value) { order = value; }
    bool isMulit() { return mulit; }
    void setSorted(bool value) { sorted = value; }
    bool isSorted() { return sorted; }

    // ---- controlwindowdialog_switching.cpp ----
    void copyFlagSlot(QString text);

protected:
    // ---- controlwindowdialog.cpp ----
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // ---- controlwindowdialog_size.cpp ----
    bool eventFilter(QObject* watched, QEvent* event) override;
    // ---- controlwindowdialog_switching.cpp ----
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private slots:
    // ---- controlwindowdialog_size.cpp ----
    void resizeSlot(int value);
    void resize1Slot();
    void refreshDefaultSize();
    // ---- controlwindowdialog.cpp ----
    void updateShortMsgPosition();
    void initUI();
    // ---- controlwindowdialog_switching.cpp ----
    void playInfo(QString info);

private:
    // ---- controlwindowdialog.cpp ----
    void setUpTitleBar();
    void setUpSystemKeys();
    void connectMoreButtons();
    void connectScreen();
    void setUpButton(const char* name, const QString& title, const QString& icon, void (ControlWindowDialog::*action)());
    void placeMoreButtons();
    void toggleInputStrip();
    void toggleAppList();
    void toggleShortMsg();
    void halveSidePanels();
    void logKeyboard();
    // The phone's own rotation (quarter turns) that came with the last picture shown.
    int screenRotation() const { return pictureRotation; }

    // ---- controlwindowdialog_buttons.cpp ----
    static std::shared_ptr<Phone> tileOf(const QString& id);
    void forEachTarget(int scope, const std::function<void(Phone&)>& send);
    void sendHome();
    void sendBack();
    void sendTask();
    void volumeUp();
    void volumeDown();
    void shake();
    void swipeUp();
    void swipeDown();
    void swipeLeft();
    void swipeRight();
    void swipe(const QString& direction);
    void sendText();
    void upload();
    void reboot();
    void factoryReset();
    void newDevice();
    void modifyLocation();
    // Asks with an OK/Cancel box, then runs `call` for the held phone on a pool thread.
    void confirmServiceCall(const QString& title, const QString& text,
                            std::function<bool(QStringList, QString&)> call);
    void startServiceCall(const QStringList& ids, std::function<bool(QStringList, QString&)> call);
    void showServiceFailure(const QString& message);
    void showAppOpsFailure(const QString& message);

    // ---- controlwindowdialog_switching.cpp ----
    void takeControlPhone();
    void refreshInfoLine();
    void showQuality();
    void showFps(int fps);
    void stepPhone(bool next);
    void previousPhone();
    void nextPhone();
    void screenshot();
    void closeFromTitleBar();
    void applyFpsLevels(int adjustLevel, int level);

    // ---- controlwindowdialog_size.cpp ----
    void turnClockwise();
    void turnBack();
    void openSizePopup();
    void applyButtonLook(bool horizontal);
    void setKeyTitlesVisible(bool visible);
    // The height the window may take: docked, its dock's; floating, the available height of its screen.
    int freeHeight() const;
    // Docked in a frame of the main window, the window follows that frame's height.
    void followDock();

    Ui_ControlWindow* ui;
    int order = 0;
    QString controlledId;
    int baseSize = 600;
    int frameBorder = 2;
    bool landscape = false;
    bool compactButtons = false;
    QPointer<QWidget> dock;
    int rotation = 0;
    ShortMsg* shortMsg = nullptr;
    bool inputVisible = false;
    AppList* appList = nullptr;
    MoreButtons* moreButtons = nullptr;
    bool mulit = false;
    bool sorted = false;
    qint64 expireTime = 0;
    int infoTimer = 0;
    int pictureRotation = 0;
};
