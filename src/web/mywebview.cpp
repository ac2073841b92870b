/*
 * Stacks a loading overlay and a web view in one layout and shows one of the two at a time.
 * gotoUrl covers the view until the bridge's webLoaded reaches onPageAnnounced, while
 * gotoUrlDirectly uncovers it at once. The refresh flag, set through setRefresh, makes the next
 * announcement reload the page instead of uncovering it.
 */
#include "mywebview.h"

#include "globals.h"
#include "batchwebdialog.h"
#include "loadingwidget.h"
#include "pageaddress.h"
#include "servicepage.h"
#include "webbridge.h"
#include "webdialog.h"

#include <QDebug>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

QString serviceHomeAddress()
{
    return BASE_URL + QStringLiteral("/static/home.html#/");
}

MyWebView::MyWebView(QWidget* parent) : QWidget(parent)
{
    view = newServiceView(this);
    view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    view->hide();
    bridge = attachBridge(view, this, view->page());
    loading = new LoadingWidget(this);
    loading->setStyleSheet(QStringLiteral("background-color: white;"));
    paintWindowBlack(view);
    paintWindowBlack(loading);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(loading);
    layout->addWidget(view);

    connect(bridge, &WebBridge::webLoaded, this, &MyWebView::onPageAnnounced);
    connect(bridge, &WebBridge::closeWindowRequested, this, &MyWebView::homePage);
    connect(bridge, &WebBridge::updateListSig, this, &MyWebView::updateListSig);
    connect(view, &QWebEngineView::urlChanged, this, &MyWebView::onUrlChanged);
    bridge->StartInit(view);
    refresh = false;
}

QUrl MyWebView::pageAddress(const QString& url) const
{
    // Joined as plain text, so `url` must already carry a query: "/p?id=5" becomes
    // "/p?id=5&t=1700000000".
    const QString address = url + QStringLiteral("&t=") + currentSeconds();
    qDebug().noquote() << "url : " + redactToken(address);
    return QUrl(address);
}

void MyWebView::showPage(bool shown)
{
    loading->setVisible(!shown);
    view->setVisible(shown);
}

void MyWebView::gotoUrl(QString url)
{
    showPage(false);
    loadOrReload(view, pageAddress(url));
}

void MyWebView::gotoUrlDirectly(QString url)
{
    showPage(true);
    loadOrReload(view, pageAddress(url));
}

void MyWebView::sendDevList(QJsonArray devices, QString cmd)
{
    bridge->setDeviceList(deviceListMessage(cmd, devices));
}

void MyWebView::sendDevList(QJsonArray devices)
{
    sendDevList(devices, QString());
}

// With refresh set, the overlay is left as it is here; the announcement of the reloaded page then
// takes the first branch and uncovers the view.
void MyWebView::onPageAnnounced()
{
    if (!refresh) {
        showPage(true);
        return;
    }
    view->reload();
    // One setRefresh(true) stands for one reload: left set, each announcement would reload the
    // page again without end.
    refresh = false;
    bridge->onTimerTimeout();
}

void MyWebView::onUrlChanged(QUrl newUrl)
{
    // The whole text has to match, so an address with anything after "#/" does not count as the
    // home page.
    if (newUrl.toString() == serviceHomeAddress())
        emit homePage();
}

void MyWebView::notifyWeb()
{
    bridge->onTimerTimeout();
}

void MyWebView::setRefresh(bool val)
{
    refresh = val;
}
