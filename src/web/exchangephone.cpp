/*
 * Sets up the batch dialog for the exchange page and adds a reload button and signals for the
 * owner. Devices pass through sendExchangePhoneData to the bridge, while the page's request for a
 * new list comes back as updateListSig. closeWindow, closeEvent and hideEvent each emit
 * windowHidden, so one close repeats it.
 */
#include "exchangephone.h"

#include "titlebar.h"
#include "webbridge.h"

#include <QPushButton>
#include <QWebEngineView>

ExchangePhone::ExchangePhone(QWidget* parent)
    : BatchWebDialog(parent, {{QStringLiteral("ExchangePhoneClass"), QSize(884, 649), QStringLiteral("批量更换云手机"), true, true},
                              QStringLiteral("/#/PC-rePhone?token=%1&t=%2"),
                              QStringLiteral("batchRephone"),
                              true})
{
    title->setFixedHeight(40);
    reload = new QPushButton(QStringLiteral("刷新"), this);
    reload->setObjectName(QStringLiteral("reloadButton"));
    reload->move(200, 10);
    connect(bridge, &WebBridge::updateListSig, this, &ExchangePhone::updateListSig);
    connect(reload, &QPushButton::clicked, this, &ExchangePhone::reloadPage);
}

void ExchangePhone::sendExchangePhoneData(QJsonArray devices)
{
    handOver(devices);
}

void ExchangePhone::closeWindow()
{
    emit windowHidden();
    close();
}

void ExchangePhone::closeEvent(QCloseEvent* event)
{
    BatchWebDialog::closeEvent(event);
    emit windowHidden();
}

void ExchangePhone::hideEvent(QHideEvent* event)
{
    // Also reached when the window is hidden without being closed, which closeEvent would miss.
    BatchWebDialog::hideEvent(event);
    emit windowHidden();
}

void ExchangePhone::reloadPage()
{
    // The base class takes the overlay away again when the reloaded page reports webLoaded.
    showLoading(true);
    view->reload();
}
