/*
 * Drives a batch page from its Page description: setParams builds the address and loads it under
 * the loading overlay, and handOver puts the selected devices into the bridge under the page's
 * command. The page answers through bridge signals, which lift the overlay or close the dialog.
 */
#include "batchwebdialog.h"

#include "globals.h"
#include "pageaddress.h"
#include "webbridge.h"

#include <QDebug>
#include <QWebEngineView>

QJsonObject deviceListMessage(const QString& command, const QJsonArray& devices)
{
    return {{QStringLiteral("direction"), QStringLiteral("cppToWeb")},
            {QStringLiteral("command"), command},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("ids"), devices}}}};
}

BatchWebDialog::BatchWebDialog(QWidget* parent, const Page& page) : WebDialog(parent, page.shape), page(page)
{
    // An empty array leaves the dialog open.
    connect(bridge, &WebBridge::batchRenameReceived, this, [this](const QJsonArray& data) {
        if (!data.isEmpty())
            close();
    });
    connect(bridge, &WebBridge::closeWindowRequested, this, &BatchWebDialog::closeWindow);
    connect(bridge, &WebBridge::webLoaded, this, [this] { showLoading(false); });
}

QString BatchWebDialog::pageAddress() const
{
    // The argument order must match the route's placeholders: the token for %1, the seconds for
    // %2.
    return BASE_URL + fillRoute(page.route, {addressValue(loginToken()), currentSeconds()});
}

void BatchWebDialog::setParams()
{
    // The overlay stays until the page reports webLoaded.
    showLoading(true);
    const QString address = pageAddress();
    if (page.logAddress)
        qDebug().noquote() << redactToken(address);
    loadOrReload(view, QUrl(address));
}

void BatchWebDialog::closeWindow()
{
    close();
}

void BatchWebDialog::handOver(const QJsonArray& devices)
{
    bridge->setDeviceList(deviceListMessage(page.command, devices));
}
