#pragma once
// The client's main window: builds every top-level part of the client at start-up, signs the user in,
// hosts the phone wall, the device list and the web tabs, and ends the process when it goes.

#include <QMainWindow>
#include <QPointer>

class ControlWindowDialog;
class CoverWidget;
class CoverWidget2;
class FloatNumWidget;
class Login;
class PComboBox;
class QPushButton;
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

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void navInit();

    // ---- mainwindow_frame.cpp ----
public:
    // Docked: a child of "frame_Control"; floating: a window of its own.
    ControlWindowDialog* mainControlWindow() const { return mainControl; }

protected:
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

private:
    void connectFrame();
    void layoutFrame();
    void placeWallCover(bool show);
    // Lays `cover` exactly over the phone wall, in its own parent's coordinates.
    void coverWall(QWidget* cover);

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
    FloatNumWidget* floatNum = nullptr;
    // The floating tool strip, once it exists; it follows the window's moves.
    QPointer<QWidget> toolStrip;
    bool signedIn_ = false;
};
