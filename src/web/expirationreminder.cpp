/*
 * Shows the expiry page, follows where it navigates and remembers how long the user wants no
 * reminder. The constructor wires the bridge and the keys and then loads the page. Closing from
 * the page or by key goes through closeWindow, which stores the quiet date first; a plain close
 * skips that step. onUrlChanged watches the address, enlarges the dialog once per arrival at the
 * renewal route and closes it when the home page comes up.
 */
#include "expirationreminder.h"

#include "appoptions.h"
#include "batchwebdialog.h"
#include "globals.h"
#include "keyhold.h"
#include "pageaddress.h"
#include "screenplacement.h"
#include "titlebar.h"
#include "webbridge.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QShortcut>
#include <QWebEngineView>

QString reminderQuietDate(int days, const QDateTime& now)
{
    // Three days from 2024-01-30 give "2024-02-02".
    return days > 0 ? now.addDays(days).toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

bool arrivesAtRenewal(const QUrl& url, const QUrl& lastHandled)
{
    return url.toString().contains(QLatin1String("#/device-renewal")) && url != lastHandled;
}

ExpirationReminder::ExpirationReminder(QWidget* parent)
    : WebDialog(parent, {QStringLiteral("ExpirationReminder"), QSize(884, 649), QStringLiteral("即将到期提醒"), false, true})
{
    setAttribute(Qt::WA_DeleteOnClose);
    title->setFixedHeight(40);
    connect(view, &QWebEngineView::urlChanged, this, &ExpirationReminder::onUrlChanged);
    connect(bridge, &WebBridge::batchRenameReceived, this, [this](const QJsonArray& data) {
        if (!data.isEmpty())
            close();
    });
    connect(bridge, &WebBridge::closeWindowRequested, this, &ExpirationReminder::closeWindow);
    // The signal is forwarded before the next connection closes the dialog; direct connections run
    // in the order they were made, so these two must not be swapped.
    connect(bridge, &WebBridge::renewalDevice, this, &ExpirationReminder::renewalDevice);
    connect(bridge, &WebBridge::renewalDevice, this, &QWidget::close);
    connect(bridge, &WebBridge::webLoaded, view, &QWidget::show);
    connect(bridge, &WebBridge::updateListSig, this, &ExpirationReminder::updateListSig);
    answerKeys();
    // Last, so that every connection is in place before the page starts to load.
    setParams();
}

// Enter and Esc answer it as they answer every box: it closes as its page's 关闭 closes it. The page takes no
// text, so neither key is the page's own.
void ExpirationReminder::answerKeys()
{
    auto* hold = new KeyHold(this);
    // Key_Return is the main Enter key and Key_Enter the one on the number pad.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        // A key held down acts once instead of repeating.
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this, hold, key] {
            if (hold->answersKeys())
                closeWindow();
            else
                KeyHold::refuse(key);
        });
    }
}

QString ExpirationReminder::pageAddress()
{
    return BASE_URL + fillRoute(QStringLiteral("/#/daoqi?token=%1"), {addressValue(loginToken())});
}

void ExpirationReminder::setParams()
{
    loadOrReload(view, QUrl(pageAddress()));
}

void ExpirationReminder::sendExchangePhoneData(QJsonArray devices)
{
    bridge->setDeviceList(deviceListMessage(QStringLiteral("batchRephone"), devices));
}

void ExpirationReminder::closeWindow()
{
    // Empty when the page asked for no quiet days; the stored date is then left alone.
    const QString date = reminderQuietDate(bridge->closeData(), QDateTime::currentDateTime());
    StringOption& quietUntil = AppOptions::instance().day_expiration_reminder;
    // An unchanged date is not written again.
    if (!date.isEmpty() && date != quietUntil.get())
        quietUntil.set(date);
    close();
    // Still valid after close(): WA_DeleteOnClose deletes the dialog later, from the event loop.
    emit windowHidden();
}

void ExpirationReminder::closeEvent(QCloseEvent* event)
{
    WebDialog::closeEvent(event);
    emit windowHidden();
}

void ExpirationReminder::hideEvent(QHideEvent* event)
{
    WebDialog::hideEvent(event);
    emit windowHidden();
}

void ExpirationReminder::onUrlChanged(QUrl newUrl)
{
    const QString address = newUrl.toString();
    // The first arrival enlarges the dialog, and the reload of the same address matches
    // renewalShown and is passed over. Leaving the route clears the record, so a return to the
    // same address counts as new.
    if (arrivesAtRenewal(newUrl, renewalShown))
        showRenewalPage(newUrl);
    else if (!address.contains(QLatin1String("#/device-renewal")))
        renewalShown.clear();
    if (address.contains(QLatin1String("static/home.html#")))
        close();
}

void ExpirationReminder::showRenewalPage(const QUrl& newUrl)
{
    // Set before the reload below, whose own address change would otherwise count as another
    // arrival and reload without end.
    renewalShown = newUrl;
    // The resize comes first because the centring below uses the new size().
    resizeOnScreen(this, QSize(1274, 800));
    moveOnScreen(this, centredOn(QApplication::desktop()->geometry(), size()));
    loadOrReload(view, newUrl); // the renewal page again, at the new size
}
