#pragma once
// The client's main window: builds every top-level part of the client at start-up, signs the user in,
// hosts the phone wall, the device list and the web tabs, and ends the process when it goes.

#include <QMainWindow>

class ControlWindowDialog;
class CoverWidget;
class CoverWidget2;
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
    bool signedIn_ = false;
};
