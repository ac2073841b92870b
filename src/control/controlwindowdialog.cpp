/*
 * Builds the control window around the phone's screen widget and wires buttons, panels and title
 * bar to the slots that act on the phone. The constructor sets up the form and side panels first,
 * then the title bar and window flags, then the buttons and the remaining connections. After that
 * events drive it: the app list, short messages and extra buttons are placed in screen
 * coordinates, so moving or resizing the window has to place them again. Questions about the phone
 * under control are passed to the screen widget, while the window keeps controlledId, inputVisible
 * and pictureRotation for itself.
 */
#include "controlwindowdialog.h"

#include "appoptions.h"
#include "applist.h"
#include "buttonlook.h"
#include "controlwindowqopengl.h"
#include "globals.h"
#include "morebuttons.h"
#include "mymessagebox.h"
#include "resources.h"
#include "screenplacement.h"
#include "shortmsg.h"
#include "ui_controlwindow.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QKeyEvent>

namespace {

QString buttonIcon(const QString& file)
{
    return QStringLiteral(":/resource/btn/") + file;
}

} // namespace

ControlWindowDialog::ControlWindowDialog(QWidget* parent, bool isMulit)
    : QDialog(parent)
    , ui(new Ui_ControlWindow)
    , mulit(isMulit)
{
    // Comes before setupUi so that pictures the form may refer to are already registered.
    initResources();
    ui->setupUi(this);
    ui->widget->setMulti(mulit);
    shortMsg = new ShortMsg(this);
    shortMsg->hide();
    appList = new AppList(this);
    appList->hide();
    setUpTitleBar();
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    // setWindowFlags replaces the whole set of flags, so the stay-on-top hint has to be added
    // before that call.
    if (AppOptions::instance().cb_ControlTop.get())
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    // inputVisible mirrors whether the input strip shows; toggleInputStrip changes both together.
    inputVisible = false;
    ui->frame_input->hide();
    refreshDefaultSize();
    setWindowTitle(QStringLiteral("主控"));
    // The synchronisation box belongs to the ordinary window; with mulit set it is hidden and left
    // unconnected.
    if (!mulit) {
        ui->check_same->setTitle(QStringLiteral("同步"));
        connect(ui->check_same, &MyCheckBox::CheckStateChanged, this, &ControlWindowDialog::CheckStateChanged);
    } else {
        ui->check_same->hide();
    }
    connect(ui->CTitleBar, &TitleBar::copyFlagSig, this, &ControlWindowDialog::copyFlagSlot);
    setUpSystemKeys();
    initUI();
    // Called a second time because initUI has meanwhile changed which buttons are shown.
    refreshDefaultSize();
    connect(&AppOptions::instance().hs_main_cloud, &IntOption::valueChanged, this, &ControlWindowDialog::resizeSlot);
    // The quality the user picks shows at once, not at the line's next minute.
    connect(&AppOptions::instance().cBox_main_p_cloud, &IntOption::valueChanged, this,
            &ControlWindowDialog::showQuality);
    // Queued, so the slot runs from the event loop after the emitting code has returned, not in
    // the middle of it.
    connect(this, &ControlWindowDialog::resize1Sig, this, &ControlWindowDialog::resize1Slot, Qt::QueuedConnection);
    connectScreen();
    connect(shortMsg, &ShortMsg::ShortMsgChanged, this, &ControlWindowDialog::ShortMsgChanged);
    connect(appList, &AppList::AppOpsSig, this, &ControlWindowDialog::AppOpsSlot);
    connect(ui->textEdit, &MyTextEdit::inputFinish, this, &ControlWindowDialog::sendText);
    // Queued as well: the signal may be emitted from another thread, and the message box still
    // opens on the window's own.
    connect(this, &ControlWindowDialog::showMsgReq, this, &ControlWindowDialog::showMsg, Qt::QueuedConnection);
    // Gives the button area the same theme colour as the buttons, so no seams show between them.
    ui->frame->setStyleSheet(QStringLiteral("background-color:%1;").arg(controlButtonColor().name()));
}

ControlWindowDialog::~ControlWindowDialog()
{
    // Frees the form's structure of pointers; the widgets themselves are children of the dialog
    // and are deleted by Qt.
    delete ui;
}

void ControlWindowDialog::setUpTitleBar()
{
    TitleBar* bar = ui->CTitleBar;
    bar->parentWindow = this;
    bar->exitPrompt = false;
    // The last argument is run by the close button, so closing goes through closeFromTitleBar; the
    // app panel passes an empty one instead.
    bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, [this] { closeFromTitleBar(); });
    bar->displayMode = 1;
    bar->titleFont.setPixelSize(12);
    bar->titleFont.setWeight(75);
    bar->titleText = QStringLiteral("控制窗口");
    bar->titleCentered = false;
    bar->setFixedHeight(TitleBar::controlLayoutHeight(bar->minimumHeight()));
    bar->update();
}

// Finds a button of the form by object name and gives it title, icon and click action. `name` must
// belong to a MyButton in the form, and setupUi must have run, since the result is used at once. A
// null `action` leaves clicked unconnected, for buttons that are wired separately or merely
// display something.
void ControlWindowDialog::setUpButton(const char* name, const QString& title, const QString& icon,
                                      void (ControlWindowDialog::*action)())
{
    auto* button = findChild<MyButton*>(QLatin1String(name));
    button->setTitle(title);
    button->setIcon(loadPicture(buttonIcon(icon)));
    if (action)
        connect(button, &MyButton::clicked, this, action);
}

void ControlWindowDialog::setUpSystemKeys()
{
    setUpButton("btn_home", QStringLiteral("主页"), QStringLiteral("btn_home.png"), &ControlWindowDialog::sendHome);
    setUpButton("btn_task", QStringLiteral("任务"), QStringLiteral("btn_task.png"), &ControlWindowDialog::sendTask);
    setUpButton("btn_return", QStringLiteral("返回"), QStringLiteral("btn_return.png"), &ControlWindowDialog::sendBack);
    // This one is a display rather than a button: it starts at "0", has no action and is disabled.
    setUpButton("btn_wifi", QStringLiteral("0"), QStringLiteral("btn_wifi.png"), nullptr);
    ui->btn_wifi->setEnabled(false);
}

void ControlWindowDialog::initUI()
{
    // Must exist before btn_tTop is wired below, because placeMoreButtons uses it without a check.
    moreButtons = new MoreButtons(this);
    moreButtons->hide();
    connectMoreButtons();
    setUpButton("btn_form", QStringLiteral("窗口"), QStringLiteral("btn_fix.png"), &ControlWindowDialog::openSizePopup);
    setUpButton("btn_vol1", QStringLiteral("音+"), QStringLiteral("btn_vol1.png"), &ControlWindowDialog::volumeUp);
    setUpButton("btn_vol2", QStringLiteral("音-"), QStringLiteral("btn_vol2.png"), &ControlWindowDialog::volumeDown);
    // The volume buttons stay wired but hidden; the same two slots are reached through the extra
    // buttons.
    ui->btn_vol1->hide();
    ui->btn_vol2->hide();
    setUpButton("btn_upload", QStringLiteral("上传"), QStringLiteral("btn_upload.png"), &ControlWindowDialog::upload);
    // No common action, because the left and the right mouse button turn the picture in opposite
    // directions.
    setUpButton("btn_clockwise", QStringLiteral("旋转"), QStringLiteral("btn_clockwise.png"), nullptr);
    ui->btn_clockwise->setToolTip(QStringLiteral("左键正转，右键反转"));
    connect(ui->btn_clockwise, &MyButton::LeftClicked, this, &ControlWindowDialog::turnClockwise);
    connect(ui->btn_clockwise, &MyButton::RightClicked, this, &ControlWindowDialog::turnBack);
    setUpButton("btn_trans", QStringLiteral("新机"), QStringLiteral("btn_newphone.png"), &ControlWindowDialog::newDevice);
    ui->btn_trans->show();
    setUpButton("btn_jpg", QStringLiteral("截图"), QStringLiteral("btn_jpg.png"), &ControlWindowDialog::screenshot);
    setUpButton("btn_reboot", QStringLiteral("重启"), QStringLiteral("btn_reboot.png"), &ControlWindowDialog::reboot);
    setUpButton("btn_gps", QStringLiteral("GPS"), QStringLiteral("btn_gps.png"), &ControlWindowDialog::modifyLocation);
    setUpButton("btn_file", QStringLiteral("恢复"), QStringLiteral("btn_file.png"), &ControlWindowDialog::factoryReset);
    // Replaces the single title set just above by one in two parts.
    ui->btn_file->setTitle(QStringLiteral("恢复"), QStringLiteral("出厂"));
    setUpButton("btn_app", QStringLiteral("应用"), QStringLiteral("btn_app.png"), &ControlWindowDialog::toggleAppList);
    setUpButton("btn_keyboard", QStringLiteral("按键"), QStringLiteral("btn_keybooard.png"),
                &ControlWindowDialog::logKeyboard);
    setUpButton("btn_tTop", QStringLiteral("更多"), QStringLiteral("btn_more.png"), nullptr);
    // The click merely flips the checked state; showing and hiding follows from CheckedChanged.
    // Code that sets the state directly therefore gets the same result as a click.
    connect(ui->btn_tTop, &MyButton::clicked, this, [this] { ui->btn_tTop->setChecked(!ui->btn_tTop->isChecked()); });
    connect(ui->btn_tTop, &MyButton::CheckedChanged, this, &ControlWindowDialog::placeMoreButtons);
    setUpButton("btn_paste", QStringLiteral("粘贴"), QStringLiteral("btn_paste.png"), &ControlWindowDialog::paste);
    setUpButton("btn_key", QStringLiteral("输入"), QStringLiteral("btn_key.png"), &ControlWindowDialog::toggleInputStrip);
    setUpButton("btn_shortMsg", QStringLiteral("话术"), QStringLiteral("btn_shortmsg.png"),
                &ControlWindowDialog::toggleShortMsg);
    ui->btn_shortMsg->setIconVisible(false);
    setUpButton("btn_send", QStringLiteral("发送"), QStringLiteral("btn_send.png"), &ControlWindowDialog::sendText);
    ui->btn_send->setIconVisible(true);
    // The extra buttons are told of the mulit mode last, once they are made and connected.
    moreButtons->setSimple(mulit);
}

void ControlWindowDialog::connectMoreButtons()
{
    connect(moreButtons, &MoreButtons::sigLast, this, &ControlWindowDialog::previousPhone);
    connect(moreButtons, &MoreButtons::sigNext, this, &ControlWindowDialog::nextPhone);
    connect(moreButtons, &MoreButtons::sigSwipeUp, this, &ControlWindowDialog::swipeUp);
    connect(moreButtons, &MoreButtons::sigSwipeDown, this, &ControlWindowDialog::swipeDown);
    connect(moreButtons, &MoreButtons::sigSwipeLeft, this, &ControlWindowDialog::swipeLeft);
    connect(moreButtons, &MoreButtons::sigSwipeRight, this, &ControlWindowDialog::swipeRight);
    // Volume goes to the same slots as the hidden btn_vol1 and btn_vol2, so both ways behave
    // alike.
    connect(moreButtons, &MoreButtons::sigVolDown, this, &ControlWindowDialog::volumeDown);
    connect(moreButtons, &MoreButtons::sigShake, this, &ControlWindowDialog::shake);
    connect(moreButtons, &MoreButtons::sigVolUp, this, &ControlWindowDialog::volumeUp);
}

void ControlWindowDialog::connectScreen()
{
    ControlWindowQOpenGL* screen = ui->widget;
    connect(screen, &ControlWindowQOpenGL::sizeHorizenChanged, this, &ControlWindowDialog::setHorizenCloud);
    connect(screen, &ControlWindowQOpenGL::returnSig, this, &ControlWindowDialog::sendBack);
    connect(screen, &ControlWindowQOpenGL::onPlayInfo, this, &ControlWindowDialog::playInfo);
    connect(screen, &ControlWindowQOpenGL::hasControlPhoneSig, this, &ControlWindowDialog::hasControlPhoneSig);
    connect(screen, &ControlWindowQOpenGL::inputTxt, this, &ControlWindowDialog::paste1);
    // Direct connections run the slot inside the emit. For controlPhoneChanged this means that
    // takeControlPhone has finished before the screen widget carries on. They also run in the
    // emitting thread, so these signals have to be emitted on the GUI thread.
    connect(screen, &ControlWindowQOpenGL::closeControlSig, this, &QWidget::close, Qt::DirectConnection);
    connect(screen, &ControlWindowQOpenGL::controlPhoneChanged, this, &ControlWindowDialog::takeControlPhone,
            Qt::DirectConnection);
    connect(screen, &ControlWindowQOpenGL::fpsUpdate, this, &ControlWindowDialog::showFps, Qt::DirectConnection);
    // Swipes turn with the phone's own rotation as well as with the user's.
    connect(screen, &ControlWindowQOpenGL::renderImageSig, this,
            [this](const QImage&, int, int phoneRotation) { pictureRotation = phoneRotation; });
}

// The screen widget is itself the ControlRender. The caller gets a pointer it does not own, valid
// as long as this window exists.
ControlRender* ControlWindowDialog::controlRender()
{
    return ui->widget;
}

void ControlWindowDialog::setScreenShown(bool shown)
{
    QSizePolicy policy = ui->widget->sizePolicy();
    // A hidden widget normally gives up its place in the layout. Retaining the size keeps the rest
    // of the window still while the screen is hidden.
    policy.setRetainSizeWhenHidden(true);
    ui->widget->setSizePolicy(policy);
    ui->widget->setVisible(shown);
}

QString ControlWindowDialog::controlPhoneId()
{
    return ui->widget->controlPhoneId();
}

bool ControlWindowDialog::hasControlPhone()
{
    return ui->widget->hasControlPhone();
}

void ControlWindowDialog::moveToCenter(QWidget* w)
{
    // The rectangle is that of the whole desktop, which can span several screens, not that of the
    // screen `w` is on.
    moveOnScreen(w, centredOn(QApplication::desktop()->geometry(), w->size()));
}

void ControlWindowDialog::setSameChecked(bool checked)
{
    ui->check_same->setChecked(checked);
}

void ControlWindowDialog::disableMove(bool disable)
{
    ui->CTitleBar->moveDisabled = disable;
}

void ControlWindowDialog::showMsg(QString msg)
{
    // A message that arrives while the window is hidden is dropped, not kept for later.
    if (isVisible())
        MyMessageBox::showMyMessageBox(this, QStringLiteral("提示"), msg, 1, 0, true, 3000);
}

void ControlWindowDialog::logKeyboard()
{
    qDebug() << "keybooard";
}

void ControlWindowDialog::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject and so close the window on Escape. The key is accepted here so that
    // neither that happens nor a parent gets to see it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ControlWindowDialog::event(QEvent* event)
{
    // ParentChange is delivered after the new parent has been set, so followDock already sees the
    // window's new place.
    if (event->type() == QEvent::WindowActivate)
        emit FocuinSig();
    else if (event->type() == QEvent::ParentChange)
        followDock();
    return QWidget::event(event);
}

void ControlWindowDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The box is positioned by hand, 190 pixels in from the right edge: in a window 500 wide it
    // sits at x = 310.
    ui->check_same->move(width() - 190, 4);
    updateShortMsgPosition();
    halveSidePanels();
    placeMoreButtons();
}

void ControlWindowDialog::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The app list is a window of its own and would stay behind, so it is brought along on every
    // move, together with the other panels.
    updateShortMsgPosition();
    placeMoreButtons();
    emit PosMove();
}

void ControlWindowDialog::showEvent(QShowEvent* event)
{
    // Brings the extra buttons back beside the window if btn_tTop was left checked when it was
    // hidden.
    placeMoreButtons();
    QWidget::showEvent(event);
}

void ControlWindowDialog::halveSidePanels()
{
    // Each panel gets half the height, so the two fit one above the other along the window: 800
    // gives 400 and 400. An odd height leaves one pixel over.
    shortMsg->setFixedHeight(height() / 2);
    appList->setFixedHeight(height() / 2);
}

void ControlWindowDialog::updateShortMsgPosition()
{
    const QRect window = screenRect(this);
    // right() is the last column inside the rectangle, so one more is the first free one: a window
    // at x = 100 and 500 wide has right() 599, and the panels start at 600. The app list goes at
    // the top, the short messages half the window's height below. The final position is left to
    // placeBesideOnScreen, which is also given the window's rectangle.
    const QPoint at(window.right() + 1, window.top());
    appList->move(placeBesideOnScreen(QRect(at, appList->size()), window));
    shortMsg->move(placeBesideOnScreen(QRect(at + QPoint(0, height() / 2), shortMsg->size()), window));
}

void ControlWindowDialog::placeMoreButtons()
{
    // The checked state alone decides whether the extra buttons show, so the event handlers can
    // call this at any time without opening them by accident.
    if (!ui->btn_tTop->isChecked()) {
        moreButtons->hide();
        return;
    }
    const QRect window = screenRect(this);
    // The button's position inside the window is turned into a screen position. With its top at
    // 700, a height of 40 and extra buttons 200 high, they start at 540 and end level with it at
    // 740.
    const int top = ui->btn_tTop->mapToGlobal(QPoint(0, 0)).y();
    // Its bottom lines up with the bottom of the button.
    const QPoint at(window.right() + 1, top + ui->btn_tTop->height() - moreButtons->height());
    moreButtons->move(placeBesideOnScreen(QRect(at, moreButtons->size()), window));
    moreButtons->show();
}

void ControlWindowDialog::toggleInputStrip()
{
    // The new state is taken from what is really on screen rather than from inputVisible, then
    // stored there. The size is worked out again after the strip has changed, as it takes up room
    // in the window.
    inputVisible = !ui->frame_input->isVisible();
    ui->frame_input->setVisible(inputVisible);
    refreshDefaultSize();
    ui->btn_key->setTitle(inputVisible ? QStringLiteral("取消") : QStringLiteral("输入"));
}

void ControlWindowDialog::toggleAppList()
{
    if (appList->isVisible()) {
        appList->hide();
        return;
    }
    // The height is set before the panel appears, so it does not open at a size from before the
    // last resize.
    halveSidePanels();
    // The list is loaded on each opening because the phone under control may have changed since.
    // Fresh data is not forced here; the panel's own menu does that.
    appList->refresh(controlledId, false);
    appList->show();
}

void ControlWindowDialog::toggleShortMsg()
{
    shortMsg->setVisible(!shortMsg->isVisible());
}
