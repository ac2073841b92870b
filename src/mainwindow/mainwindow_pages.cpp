// The service's pages the main window opens: the shop view of tab 1, the activation-code view of tab 2, the two
// popups and the batch pages. Every value put into an address is percent-encoded; logged addresses mask the
// token.
#include "mainwindow.h"

#include "controlwindowdialog.h"
#include "coverwidget2.h"
#include "devicemanager.h"
#include "exchangephone.h"
#include "fixnames.h"
#include "fixorders.h"
#include "globals.h"
#include "mywebview.h"
#include "onlincontact.h"
#include "ownedwindows.h"
#include "pageaddress.h"
#include "screenplacement.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

namespace {

// Used by NewSpecPhone alone, in place of the narrow and wide sizes the other popup pages share.
constexpr QSize newDevicePopup(1030, 714);

// Already percent-encoded, so it can be appended to an address as it is. It is read on each call,
// which keeps a token from an earlier login out of new addresses.
QString tokenValue()
{
    return addressValue(loginToken());
}

} // namespace

// The popups and dialogs are made once, hidden, and reused for every page. This has to run before
// connectPages, which connects signals of exchangeDialog.
void MainWindow::createPopups()
{
    firstPopup = new OnlinContact(this);
    firstPopup->hide();
    homePopup = new OnlinContact(this);
    homePopup->hide();
    homePopup->allowOrigin(productSiteOrigin()); // the announcement
    connect(homePopup, &OnlinContact::homePage, this, [this] {
        backToWall();
        homePopup->close();
    });
    renameDialog = new FixNames(this);
    renameDialog->hide();
    renumberDialog = new FixOrders(this);
    renumberDialog->hide();
    exchangeDialog = new ExchangePhone(nullptr);
    belongTo(exchangeDialog, this); // above the window without being its child
    exchangeDialog->hide();
}

// The layout makes tab_1 the view's parent, so `this` is its parent only until the view is added.
void MainWindow::createShopView()
{
    shopView = new MyWebView(this);
    connect(shopView, &MyWebView::homePage, this, &MainWindow::backToWall);
    (new QGridLayout(form->tab_1))->addWidget(shopView);
}

void MainWindow::connectPageButtons()
{
    connect(form->pushButton_pan, &QPushButton::clicked, this, &MainWindow::panSlot);
    connect(form->pushButton_help, &QPushButton::clicked, this, &MainWindow::showHelp);
    connect(form->pushButton_code, &QPushButton::clicked, this, &MainWindow::code);
    connect(form->pushButton_transPhone, &QPushButton::clicked, this, &MainWindow::transPhone);
    connect(form->pushButton_discount, &QPushButton::clicked, this, &MainWindow::transPhone);
}

// The cover, the main control window and the exchange dialog must all exist by now. The dialog's
// two signals are what refreshes the device list after an exchange, since exchangePhone does not
// wait for it.
void MainWindow::connectPages()
{
    connect(wallCover, &CoverWidget2::clicked, this, &MainWindow::claimGift);
    connect(mainControl, &ControlWindowDialog::newPhoneSig, this, &MainWindow::NewSpecPhone);
    connect(exchangeDialog, &ExchangePhone::windowHidden, this, &MainWindow::refreshCloudDevices);
    connect(exchangeDialog, &ExchangePhone::updateListSig, this, &MainWindow::refreshCloudDevices);
}

void MainWindow::backToWall()
{
    form->tabWidget->setCurrentIndex(0);
    form->nav->setCurrentItem(0);
    refreshCloudDevices();
}

// `restore` matters only for a minimized popup: with false the page loads but the popup stays
// minimized.
void MainWindow::openInHomePopup(const QString& address, const QString& title, QSize size, bool restore)
{
    homePopup->openPhoneUrl(address, title);
    // The size comes before the position, because the position is fitted to the screen using the
    // new size.
    resizeOnScreen(homePopup, size);
    // It stays where it was, or as near as keeps its new size wholly on the screen.
    moveOnScreen(homePopup, homePopup->pos());
    if (restore && homePopup->isMinimized())
        homePopup->showNormal();
}

// The page gets the device list before its address is opened. After that `qtActive` decides: 0
// goes directly to the address with refreshing off, while other values turn refreshing on, and 1
// and 2 also notify the page.
void MainWindow::openShop(const QString& address, const QJsonArray& devices, int qtActive)
{
    form->tabWidget->setCurrentIndex(1);
    form->nav->setCurrentItem(1);
    shopView->sendDevList(devices, QString());
    if (qtActive == 0) {
        shopView->setRefresh(false);
        shopView->gotoUrlDirectly(address);
        return;
    }
    shopView->setRefresh(true);
    shopView->gotoUrl(address);
    if (qtActive == 1 || qtActive == 2)
        shopView->notifyWeb();
}

// `qtActive` goes into the address and also steers openShop. From the navigation no devices are
// sent; otherwise the selected phones go along. A non-empty `id`, which may be several ids joined
// by commas, adds the device parameter.
void MainWindow::showShop(bool isNav, int qtActive, QString id)
{
    QString address = BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=") + QString::number(qtActive) +
                      QStringLiteral("&token=") + tokenValue();
    if (!id.isEmpty())
        address += QStringLiteral("&device=") + addressIds(id);
    qDebug().noquote() << "url:" << redactToken(address);
    openShop(address, isNav ? QJsonArray() : form->graphicsView_list->getSelectedPhoneJson(JsonUpperName), qtActive);
}

// Does nothing without a selection, even when an id is given. With A and B selected, an empty id
// renews "A,B", while the id A renews A alone.
void MainWindow::showRenewal(QString id)
{
    const QStringList ids = selectedIds(FilterSelected);
    if (ids.isEmpty())
        return;
    showShop(false, 1, id.isEmpty() ? ids.join(QLatin1Char(',')) : id);
}

// A load still running in the view is stopped before the new address is set.
void MainWindow::code()
{
    const QUrl address(BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=3&token=") + tokenValue());
    channelView->stop();
    channelView->setUrl(address);
    channelView->load(address);
}

void MainWindow::panSlot()
{
    openInHomePopup(BASE_URL + QStringLiteral("/#/PC-cloud/?token=") + tokenValue(), QStringLiteral("个人云盘"),
                    widePopup, true);
}

// This address carries the user's Name2 and UID and no token.
void MainWindow::showHelp()
{
    const UserInfo user = userInfo();
    openInHomePopup(BASE_URL + QStringLiteral("/static/help.html?shid=") + addressValue(user.Name2) +
                        QStringLiteral("&shname=") + addressValue(QString::number(user.UID)) +
                        QStringLiteral("&shhead=/tp/kf.png"),
                    QStringLiteral("使用教程"), widePopup, false);
}

void MainWindow::transPhone()
{
    openInHomePopup(BASE_URL + QStringLiteral("/static/home.html#/transfer-cloud-phone?isPC=1&token=") + tokenValue(),
                    QStringLiteral("转移云手机"), narrowPopup, false);
}

// The page is on the product site, the origin createPopups allows for this popup, and the login
// token is not sent there.
void MainWindow::showAnnouncement()
{
    openInHomePopup(productSiteOrigin() + QStringLiteral("/announcement.html"), QStringLiteral("系统公告"), widePopup,
                    false);
}

// Uses the other popup, so a page open in homePopup stays as it is.
void MainWindow::showContact()
{
    const UserInfo user = userInfo();
    firstPopup->openOnline(BASE_URL + QStringLiteral("/static/kf.html?uid=") + addressValue(QString::number(user.UID)) +
                           QStringLiteral("&tel=") + addressValue(user.Name2));
}

// The popup is resized first because centring reads its size.
void MainWindow::NewSpecPhone(QString id)
{
    const QString address =
        BASE_URL + QStringLiteral("/#/new-machine?token=") + tokenValue() + QStringLiteral("&device=") + addressIds(id);
    resizeOnScreen(homePopup, newDevicePopup);
    moveOnScreen(homePopup, centredOn(QGuiApplication::primaryScreen()->geometry(), homePopup->size()));
    // Above the asking window, not its child: a secondary window is deleted when it closes.
    if (auto* control = qobject_cast<ControlWindowDialog*>(sender()))
        homePopup->stayAbove(control->window());
    homePopup->myOpenPhoneUrl(address, QStringLiteral("一键新机"));
}

// Leaves silently when nothing is selected, but with a message when the list gives no rows for the
// selection. The dialog takes its rows before setParams and then runs modally; the devices are
// refreshed once it closes, whether or not it was accepted.
void MainWindow::fixName()
{
    if (selectedIds(FilterSelected).isEmpty())
        return;
    const QJsonArray rows = form->graphicsView_list->getSelectedPhoneJson(JsonLowerName);
    if (rows.isEmpty()) {
        SHowMassage(QStringLiteral("请先选择要修改名称的设备"), QStringLiteral("提示"), 3000);
        return;
    }
    renameDialog->sendBatchRenameData(rows);
    renameDialog->setParams();
    renameDialog->exec();
    refreshCloudDevices();
}

// Has no silent exit: an empty selection is reported through the empty rows.
void MainWindow::fixSn()
{
    const QJsonArray rows = form->graphicsView_list->getSelectedPhoneJson(JsonNameAndOrdinal);
    if (rows.isEmpty()) {
        SHowMassage(QStringLiteral("请先选择要修改名称的设备"), QStringLiteral("提示"), 3000);
        return;
    }
    renumberDialog->sendBatchReIDData(rows);
    renumberDialog->setParams();
    renumberDialog->exec();
    refreshCloudDevices();
}

// The id is ignored: the phones are the selected ones, and at least one must not be in an exchange
// already.
void MainWindow::exchangePhone(QString)
{
    if (selectedIds(FilterSelectedNotExchanging).isEmpty())
        return;
    const QJsonArray rows = form->graphicsView_list->getSelectedPhoneJson(JsonUpperName);
    if (rows.isEmpty()) {
        SHowMassage(QStringLiteral("请先选择要更换云手机的设备"), QStringLiteral("提示"), 3000);
        return;
    }
    exchangeDialog->sendExchangePhoneData(rows);
    exchangeDialog->setParams();
    // Not modal, so this function returns while the dialog is open and the window stays usable. If
    // the dialog is open already, the calls below restore it from minimized and bring it to the
    // front with the new rows.
    exchangeDialog->setModal(false);
    exchangeDialog->show();
    exchangeDialog->showNormal();
    exchangeDialog->raise();
}
