// The side navigation's items, the free-device offer of the empty wall and the renewal that the expiry
// reminder asks for.
#include "mainwindow.h"

#include "globals.h"
#include "login.h"
#include "mywebview.h"
#include "pageaddress.h"
#include "setting.h"
#include "ui_mainwindow.h"

namespace {

// The values are the ids that navItemClicked receives, and the first three are also tab indexes: 0
// the wall, 1 the shop, 2 the activation code. Reordering them would open the wrong tabs.
enum NavItem { NavConsole, NavShop, NavCode, NavInvite, NavCloudDisk, NavHistory, NavSettings };

} // namespace

// Ids with a page or dialog of their own have a case; the token is read on each click, so an
// address carries the current one.
void MainWindow::navItemClicked(int id)
{
    const QString token = addressValue(loginToken());
    switch (id) {
    case NavShop:
        showShop(true, 0, QString());
        form->tabWidget->setCurrentIndex(1);
        break;
    case NavCode:
        code();
        form->tabWidget->setCurrentIndex(2);
        break;
    case NavInvite:
        openInHomePopup(BASE_URL + QStringLiteral("/static/home.html#/share?isPC=1&token=") + token,
                        QStringLiteral("邀请返利"), narrowPopup, true);
        break;
    case NavCloudDisk:
        panSlot();
        break;
    case NavHistory:
        openInHomePopup(BASE_URL + QStringLiteral("/#/PC-history/?token=") + token, QStringLiteral("消费记录"),
                        widePopup, true);
        break;
    case NavSettings:
        settingDialog->show();
        break;
    // NavConsole has no case and ends here, where its value 0 selects the wall's tab.
    default:
        form->tabWidget->setCurrentIndex(id);
        break;
    }
}

// ClaimFreeProduct decides: without it the user is taken to the shop, with it the claim page opens
// in the popup.
void MainWindow::claimGift()
{
    if (!login->getUserInfo().ClaimFreeProduct) {
        showShop(false, 0, QString());
        form->tabWidget->setCurrentIndex(1);
        return;
    }
    openInHomePopup(BASE_URL + QStringLiteral("/static/home.html#/gift-claim?isPC=1&token=") +
                        addressValue(loginToken()),
                    QStringLiteral("设备领取"), narrowPopup, false);
}

// The phones come from `idList`, not from the selection. The 1 makes openShop notify the page
// after loading it.
void MainWindow::renewalDevice(QStringList idList)
{
    const QString address =
        BASE_URL + QStringLiteral("/#/PC-Pay/?qtActive=1&token=") + addressValue(loginToken());
    openShop(address, form->graphicsView_list->getSelectedPhoneJson(idList), 1);
}
