#pragma once
// The expiry reminder: the service's page of phones that expire soon. Deletes itself when closed; closing it
// for N days stores the date N days ahead in the option day_expiration_reminder.

#include "webdialog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStringList>
#include <QUrl>

class ExpirationReminder : public WebDialog {
    Q_OBJECT
public:
    explicit ExpirationReminder(QWidget* parent);

    // BASE_URL + "/#/daoqi?token=" + the token.
    static QString pageAddress();

signals:
    void windowHidden();
    void updateListSig();
    // Emitted before the dialog closes, so the receiver runs while it still exists.
    void renewalDevice(QStringList idList);

public slots:
    void setParams();
    void sendExchangePhoneData(QJsonArray devices);
    void closeWindow();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void onUrlChanged(QUrl newUrl);

private:
    void showRenewalPage(const QUrl& newUrl);
    void answerKeys();

    QUrl renewalShown; // the renewal address last resized and reloaded; empty once the page left it
};

// The quiet date for `days` days from `now` ("yyyy-MM-dd"); empty for 0 or fewer days.
QString reminderQuietDate(int days, const QDateTime& now);
// Whether an address change to `url` is a new arrival at the renewal route, given the renewal address last
// handled (the dialog's own reload sets the same address again and must not count).
bool arrivesAtRenewal(const QUrl& url, const QUrl& lastHandled);
