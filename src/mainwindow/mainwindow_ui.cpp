// The form's set-up: title bar, device list column, button pictures, the side navigation and the buttons'
// connections.
#include "mainwindow.h"

#include "appoptions.h"
#include "globals.h"
#include "pcombobox.h"
#include "setting.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QFontInfo>
#include <QIcon>
#include <QScreen>

namespace {

constexpr QSize iconSize(25, 25);

struct ButtonPicture {
    QPushButton* Ui::MainWindow::*button;
    const char* path;
};

struct ListButton {
    QPushButton* Ui::MainWindow::*button;
    const char* toolTip;
    const char* path;
};

void setPicture(QPushButton* button, const QString& path)
{
    button->setIcon(QIcon(path));
    button->setIconSize(iconSize);
}

} // namespace

void MainWindow::initUI()
{
    form->setupUi(this);
    // The form's sizes are larger than small screens.
    const QSize area = screen()->availableSize();
    setMinimumSize(minimumSize().boundedTo(area));
    resize(size().boundedTo(area));
    setAttribute(Qt::WA_DeleteOnClose);
    navInit();
    setUpTitleBar();

    groupFilter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    form->horizontalLayout_3->insertWidget(0, groupFilter);
    form->comboBox->hide(); // its items stay the group list that others read
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);

    setUpDeviceList();
    setUpButtonIcons();
    createTypeMenuButton();
    connectButtons();

    const AppOptions& options = AppOptions::instance();
    qDebug().noquote() << "";
    qDebug().noquote() << "recon" << options.recon_times.get() << options.recon_delay.get();
    qDebug().noquote() << "";

    form->tabWidget->tabBar()->hide();
    form->pushButton_globalSet->hide();
    // Beside its text, at the size of the text.
    QPushButton* operates = form->pushButton_Operates;
    operates->setIcon(QIcon(QStringLiteral(":/resource/main/batch.png")));
    const int textSize = QFontInfo(operates->font()).pixelSize();
    operates->setIconSize(QSize(textSize, textSize));
}

void MainWindow::setUpTitleBar()
{
    TitleBar* title = form->CTitleBar;
    title->parentWindow = this;
    title->exitPrompt = true;
    title->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
}

void MainWindow::setUpDeviceList()
{
    PListView* list = form->graphicsView_list;
    list->move(0, 78);
    list->resize(281, 560);
    form->headWidget->move(0, 70);
    form->label_cover->move(10, 112);
    form->pushButton_local->hide();
    form->pushButton_cloud->hide();

    list->setWidth(281);
    list->setHeight(590);
    list->setDragMode(QGraphicsView::RubberBandDrag);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form->headWidget->resize(list->fixedWidth(), 30);
    form->headWidget->setStyleSheet(QStringLiteral("background-image: url(%1)").arg(QStringLiteral(":/resource/head.png")));
    // Over the list's top margin, which the list keeps free for it.
    form->headWidget->raise();
}

void MainWindow::setUpButtonIcons()
{
    static const ButtonPicture pictures[] = {
        {&Ui::MainWindow::pushButton_upload, ":/resource/main/upload.png"},
        {&Ui::MainWindow::pushButton_pan, ":/resource/main/pan.png"},
        {&Ui::MainWindow::pushButton_shop, ":/resource/main/APP.png"},
        {&Ui::MainWindow::pushButton_code, ":/resource/main/input.png"},
        {&Ui::MainWindow::pushButton_transPhone, ":/resource/main/devDetect.png"},
        {&Ui::MainWindow::pushButton_discount, ":/resource/main/adb.png"},
        {&Ui::MainWindow::pushButton_help, ":/resource/main/aux_.png"},
        {&Ui::MainWindow::pushButton_globalSet, ":/resource/main/globalSet.png"},
        {&Ui::MainWindow::pushButton_trans, ":/resource/btn/btn_trans_toh.png"},
        {&Ui::MainWindow::pushButton_size, ":/resource/btn/btn_fix.png"},
    };
    for (const ButtonPicture& picture : pictures)
        setPicture(form->*picture.button, QLatin1String(picture.path));

    static const ListButton listButtons[] = {
        {&Ui::MainWindow::btn_Fixed, "修改当前分组", ":/resource/main/group/fix.png"},
        {&Ui::MainWindow::btn_add, "添加一个新的分组", ":/resource/main/group/add.png"},
        {&Ui::MainWindow::btn_del, "删除当前分组", ":/resource/main/group/del.png"},
        {&Ui::MainWindow::btn_wifi, "刷新设备信息", ":/resource/main/group/scan.png"},
        {&Ui::MainWindow::btn_sort, "排序", ":/resource/main/group/sort.png"},
    };
    for (const ListButton& entry : listButtons) {
        QPushButton* button = form->*entry.button;
        button->setText(QString());
        button->setToolTip(QString::fromUtf8(entry.toolTip));
        setPicture(button, QLatin1String(entry.path));
    }
    form->comboBox->setMaxVisibleItems(20);
}

void MainWindow::createTypeMenuButton()
{
    typeMenuButton = new QPushButton(form->frame_tool);
    typeMenuButton->setGeometry(610, 11, 22, 22);
    typeMenuButton->setIcon(QIcon(QStringLiteral(":/resource/main/down.png")));
    typeMenuButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"
                                                 "QPushButton:hover { background: #999999; }"
                                                 "QPushButton:pressed { background: #50A5E5; }"));
    connect(typeMenuButton, &QPushButton::clicked, this, &MainWindow::showAllTpyeMenu);
    // Its place is the check box's right end, in the room the box's text keeps after "全选": it follows the box
    // wherever the tool row's fonts put it.
    form->checkBox_all->installEventFilter(this);
    form->frame_tool->installEventFilter(this);
}

// A tiling window manager gives the window what its tile has, whatever its minimum, and a small or scaled screen
// may have less than the row needs. There the tool row's parts give way, the least needed first: those at hand
// elsewhere too (转移云手机 in the bottom row, 同步 in the control window, 批量操作 in the phones' menu), then the
// captions of fields that name themselves, then the rest from the right, so that none lies over another.
void MainWindow::fitToolRow()
{
    Ui::MainWindow* f = form;
    const QList<QList<QWidget*>> givingWay{
        {f->pushButton_discount}, {f->label_5, f->SB_Same}, {f->pushButton_Operates},
        {f->label, f->label_3, f->label_4}, {f->checkBox_all, typeMenuButton}, {f->pushButton_size, f->pushButton_trans},
        {f->comboBox_3}, {f->comboBox_FilterVip}, {f->pushButton_search}};
    for (const QList<QWidget*>& group : givingWay)
        for (QWidget* part : group)
            part->setVisible(true);
    QLayout* row = f->frame_tool->layout();
    const int room = f->frame_tool->contentsRect().width();
    row->invalidate();
    // Where the window can grow to what the whole row needs, its minimum follows the row, and a row that is short
    // of room only until the window has grown keeps its parts.
    const bool cannotGrow = width() < minimumWidth()
        || width() + row->minimumSize().width() - room > screen()->availableSize().width();
    for (const QList<QWidget*>& group : givingWay) {
        row->invalidate();
        if (!cannotGrow || row->minimumSize().width() <= room)
            break;
        for (QWidget* part : group)
            part->setVisible(false);
    }
    f->lineEdit->setPlaceholderText(f->label->isHidden() ? QStringLiteral("名称") : QString());
}

void MainWindow::placeTypeMenuButton()
{
    typeMenuButton->move(form->checkBox_all->geometry().right() + 1 - typeMenuButton->width(), typeMenuButton->y());
}

void MainWindow::connectButtons()
{
    // The settings dialog is made later in construction, before any click can come.
    connect(form->pushButton_globalSet, &QPushButton::clicked, this, [this] { settingDialog->show(); });
    connectGroupButtons();
    connect(form->btnContract, &QPushButton::clicked, this, &MainWindow::toggleListColumn);
    connect(form->checkBox_all, &QCheckBox::clicked, this, &MainWindow::selectAllVisible);
    connect(form->checkBox, &QCheckBox::clicked, this, &MainWindow::castBatchTask);
    connect(form->pushButton_search, &QPushButton::clicked, this, &MainWindow::applySearchFilters);
    connect(form->lineEdit, &QLineEdit::returnPressed, this, &MainWindow::applySearchFilters);
    connect(form->btn_sort, &QPushButton::clicked, this, &MainWindow::showSortMenu);
    connect(form->pushButton_Operates, &QPushButton::clicked, this, &MainWindow::showOperates);
    connect(form->pushButton_upload, &QPushButton::clicked, this, &MainWindow::uploadFilesSlot);
    connectPageButtons();
    connect(form->graphicsView_list, &PGraphicsView::pRightClicked, this, &MainWindow::pRightClicked);
    connect(form->graphicsView_table, &PhonePanel::pRightClicked, this, &MainWindow::pRightClicked);
}

void MainWindow::navInit()
{
    SideNavigation* nav = form->nav;
    nav->addItem(QIcon(QStringLiteral(":/resource/black/control.png")), QStringLiteral("控制台"));
    nav->addItem(QIcon(QStringLiteral(":/resource/black/car.png")), QStringLiteral("购买与续费"));
    nav->addItem(QIcon(QStringLiteral(":/resource/black/discount.png")), QStringLiteral("激活码"));
    nav->addItem(QIcon(QStringLiteral(":/resource/black/find.png")), QStringLiteral("邀请返利"));
    nav->addItem(QIcon(QStringLiteral(":/resource/black/find.png")), QStringLiteral("个人云盘"));
    nav->addItem(QIcon(QStringLiteral(":/resource/black/find.png")), QStringLiteral("消费记录"));
    nav->addBottomLabel(APP_VERSION);
    nav->addBottomItem(QIcon(QStringLiteral(":/resource/black/setting.png")), QStringLiteral("设置"));
    connect(nav, &SideNavigation::itemClicked, this, &MainWindow::navItemClicked);
}
