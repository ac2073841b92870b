/*
 * Loads service pages into the popup and lets its caption decide what a return to the home page
 * does. onUrlChanged compares the caption with two fixed titles, so the title a caller passes also
 * selects that behaviour; with other captions the home page stays shown.
 */
#include "onlincontact.h"

#include "globals.h"
#include "mywebview.h"
#include "ownedwindows.h"
#include "titlebar.h"

#include <QDebug>
#include <QTimer>
#include <QWebEngineView>

OnlinContact::OnlinContact(QWidget* parent)
    : WebDialog(parent, {QStringLiteral("OnlinContact"), QSize(1024, 670),
                         QStringLiteral("客服在线时间:周一至周日全天24小时为您的服务保驾护航")})
{
    title->setFixedHeight(40);
    connect(view, &QWebEngineView::urlChanged, this, &OnlinContact::onUrlChanged);
}

void OnlinContact::stayAbove(QWidget* window)
{
    belongTo(this, window);
}

void OnlinContact::setCaption(const QString& text)
{
    title->titleText = text;
    title->titleCentered = false;
    title->update();
    setWindowTitle(text);
}

void OnlinContact::openPhoneUrl(QString Url, QString title)
{
    url = Url;
    // Caption and url are set before the load, so an address change it causes is already judged by
    // the new values.
    setCaption(title);
    loadOrReload(view, QUrl(Url));
    show();
    raise();
}

void OnlinContact::openPhoneUrl(QString Url)
{
    openPhoneUrl(Url, QString());
}

void OnlinContact::myOpenPhoneUrl(QString Url, QString title)
{
    setCaption(title);
    view->setUrl(QUrl(Url));
    // The popup owns the timer: it is dropped with the popup.
    QTimer::singleShot(300, this, [this, Url] { loadOrReload(view, QUrl(Url)); });
    show();
    raise();
}

void OnlinContact::myOpenPhoneUrl(QString Url)
{
    myOpenPhoneUrl(Url, QString());
}

// Leaves the caption of the previous opening in place, and onUrlChanged goes on judging by it.
void OnlinContact::openOnline(QString Url)
{
    url = Url;
    show();
    loadOrReload(view, QUrl(Url));
}

void OnlinContact::onUrlChanged(QUrl newUrl)
{
    qDebug().noquote() << "url : " + redactToken(newUrl.toString());
    if (newUrl.toString() != serviceHomeAddress())
        return;
    if (title->titleText == QStringLiteral("个人云盘"))
        loadOrReload(view, QUrl(url)); // the cloud-disk page comes back instead of the home page
    else if (title->titleText == QStringLiteral("设备领取"))
        emit homePage();
}
