#include "mainwindow.h"

#include "appoptions.h"
#include "bulletinwidget.h"
#include "clips.h"
#include "clientworkers.h"
#include "controlwindowdialog.h"
#include "coverwidget.h"
#include "coverwidget2.h"
#include "exchangephone.h"
#include "floatnumwidget.h"
#include "globals.h"
#include "httpserver.h"
#include "login.h"
#include "onlincontact.h"
#include "pcombobox.h"
#include "processend.h"
#include "servicepage.h"
#include "setting.h"
#include "theme.h"
#include "ui_mainwindow.h"
#include "uploaddevs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QGridLayout>
#include <QTimer>
#include <QWebEngineView>

namespace {

constexpr int refusedEndDelayMs = 2000;
constexpr QSize mainControlSize(352, 698);
constexpr int firstLayoutDelayMs = 100;

// The inviter's name of the signed-in user, or the program's name.
void showTitle(QMainWindow* window, TitleBar* bar)
{
    const QString inviterName = userInfo().DAVadodName;
    window->setWindowTitle(inviterName.isEmpty() ? QStringLiteral("Orvanta云手机") : inviterName);
    bar->titleText = window->windowTitle();
    bar->update();
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), form(new Ui::MainWindow), groupFilter(new PComboBox(this))
{
    initUI();
    pasteTool = new Clips(nullptr);
    pasteTool->hide();
    // The client may end without this window closing (the session ends, the token expires).
    connect(qApp, &QCoreApplication::aboutToQuit, this, &MainWindow::saveBeforeEnd);

    const QIcon logo(QStringLiteral(":/resource/ico/logo.png"));
    setWindowIcon(logo);
    QApplication::setWindowIcon(logo);

    login = new Login(this);
    login->refreshSoftwareInfo();
    checkUpdate();
    // The updater ends this process: no sign-in, nothing more is built, the closed window ends it.
    if (closedForUpdate)
        return;
    signIn();
    startHttpServer();

    showTitle(this, form->CTitleBar);
    // The account's data arrives after the sign-in returns; the inviter's name then becomes the title.
    connect(&login->account(), &AccountSync::userInfoRefreshed, this, [this](bool ok) {
        if (ok)
            showTitle(this, form->CTitleBar);
    });

    coverPage = new CoverWidget(this);
    coverPage->hide();
    bulletin = new BulletinWidget(this);
    createPopups();
    wallCover = new CoverWidget2(form->tab);
    wallCover->hide();

    createWebViews();
    form->label_cover->hide();
    settingDialog = new Setting(this);
    createMainControlWindow();
    floatNum = new FloatNumWidget(20, this); // sized for its number
    floatNum->setAttribute(Qt::WA_TransparentForMouseEvents);
    floatNum->show();
    floatNum->move(500, 300);
    createToolStrip();

    qInfo().noquote() << QStringLiteral("界面初始化完成！");
    form->frame->setFixedHeight(0);
    initConnect();
    qInfo().noquote() << QStringLiteral("功能初始化完成！");

    // The phone taken into control draws in the main control window.
    form->graphicsView_table->setControlRender(mainControl->controlRender());
    updateDevNums(0, 0, 0);
    refreshContact();
    refreshCloudPhoneNum(true, DeviceCount());
    if (AppOptions::instance().showMax.get())
        showMaximized();

    if (!signedIn_) {
        hide();
        // Precise: a coarse timer may fire 5 % early, and the refusal is shown for the whole 2 s.
        QTimer::singleShot(refusedEndDelayMs, Qt::PreciseTimer, qApp, [] { endProcess(0); });
        return;
    }
    mainFloatChanged(AppOptions::instance().rb_main_float.get());
    QTimer::singleShot(firstLayoutDelayMs, this, &MainWindow::layoutFrame);
    applyStyleSheet();
    form->tabWidget->setCurrentIndex(0);
    form->nav->setCurrentItem(0);
}

MainWindow::~MainWindow()
{
    // A cast batch ends at its next check, within the wait for the pool.
    endCasting();
    // Its teardown stops its transfers; the workers' stop below waits for their last steps.
    delete uploadDialog.data();
    // The workers use the views: they end before the views go.
    ClientWorkers::stop();
    delete groupCountTimer;
    groupCountTimer = nullptr;
    delete counterTimer;
    counterTimer = nullptr;
    delete settingDialog;
    delete coverPage;
    delete wallCover;
    delete mainControl;
    delete pasteTool;
    delete login;
    delete form;
    delete homePopup;
    // It has no parent.
    delete exchangeDialog;
    hide();
    endProcess(0);
}

void MainWindow::signIn()
{
    if (login->isTokenValid()) {
        // A token from the command line that the service accepts: no dialog.
        login->LoginFromToken();
        hide();
        signedIn_ = true;
        return;
    }
    signedIn_ = login->exec() != 0;
}

void MainWindow::startHttpServer()
{
    httpServer = new HttpServer(this);
    if (!httpServer->start(HttpServer::defaultPort))
        qDebug().noquote() << "Failed to start server";
}

void MainWindow::createWebViews()
{
    overlayView = newServiceView(this);
    overlayView->hide();
    createShopView();

    channelView = newServiceView(form->tab_2);
    bridge = attachBridge(channelView, this, overlayView->page());
    (new QGridLayout(form->tab_2))->addWidget(channelView);
}

void MainWindow::createMainControlWindow()
{
    mainControl = new ControlWindowDialog(this, false);
    // Shown once without being mapped, so that its layout is done before it is first shown for real. (Shown off
    // screen instead, it left a window manager a place off screen to open it at next time.) The phone screen
    // keeps its place but stays hidden meanwhile, so its OpenGL (context, frame buffers, compiled shaders:
    // some 15 MB) starts only when the window is shown for real, if ever.
    mainControl->setScreenShown(false);
    mainControl->setAttribute(Qt::WA_DontShowOnScreen);
    mainControl->show();
    mainControl->setMinimumSize(mainControlSize);
    mainControl->resize(mainControlSize);
    mainControl->hide();
    mainControl->setAttribute(Qt::WA_DontShowOnScreen, false);
    mainControl->setScreenShown(true);
    mainControl->moveToCenter(mainControl);
}

void MainWindow::applyStyleSheet()
{
    if (const std::optional<QString> sheet = themedStyleSheet()) {
        setStyleSheet(*sheet);
        // It has no parent to inherit the sheet from.
        exchangeDialog->setStyleSheet(*sheet);
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (endSaves == EndSaves::Running) {
        event->ignore();
        return;
    }
    closeSecondaryWindows();
    if (mainControl)
        mainControl->close();
    saveBeforeEnd();
    event->accept();
}
