#pragma once
// The three batch pages (rename, renumber, exchange): a web dialog with a loading overlay whose page reads the
// selected devices from the bridge, works against the service itself and says when to close.

#include "webdialog.h"

#include <QJsonArray>

class BatchWebDialog : public WebDialog {
    Q_OBJECT
public:
    struct Page {
        Shape shape;
        QString route;   // after BASE_URL; %1 the token, %2 the time in seconds
        QString command; // of the data message handed to the bridge
        bool logAddress = false;
    };

    BatchWebDialog(QWidget* parent, const Page& page);

    // The address setParams loads, with the current token and time.
    QString pageAddress() const;

public slots:
    void setParams();
    virtual void closeWindow();

protected:
    void handOver(const QJsonArray& devices);

private:
    Page page;
};

// {"direction": "cppToWeb", "command": command, "data": {"ids": devices}}, as the bridge keeps device lists.
QJsonObject deviceListMessage(const QString& command, const QJsonArray& devices);
