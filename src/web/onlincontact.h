#pragma once
// The general web popup of the main window (customer service, and the home popup for the other service pages).
// Created once and hidden; the open slots load a page and show it, never changing its size or position.

#include "webdialog.h"

#include <QPointer>
#include <QUrl>

class OnlinContact : public WebDialog {
    Q_OBJECT
public:
    explicit OnlinContact(QWidget* parent);

    // The address last given to openPhoneUrl or openOnline.
    QString storedUrl() const { return url; }
    // Keeps the popup above `window` (a top-level window that may be deleted when it closes) without making it
    // the popup's parent; when `window` goes, the popup is above its own parent again. Null releases at once.
    void stayAbove(QWidget* window);

signals:
    // The page came back to the service's home page while the popup shows the gift-claim page.
    void homePage();

public slots:
    void openOnline(QString Url);
    void openPhoneUrl(QString Url, QString title);
    void openPhoneUrl(QString Url);
    void myOpenPhoneUrl(QString Url, QString title);
    void myOpenPhoneUrl(QString Url);
    void onUrlChanged(QUrl newUrl);

private:
    void setCaption(const QString& text);

    QString url;
};
