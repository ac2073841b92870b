#pragma once
// The batch exchange page: a modeless top-level window with a reload button; it reports every close and hide,
// and forwards the page's request to reload the device list.

#include "batchwebdialog.h"

class QPushButton;

class ExchangePhone : public BatchWebDialog {
    Q_OBJECT
public:
    explicit ExchangePhone(QWidget* parent);

    QPushButton* reloadButton() const { return reload; }

signals:
    // Emitted several times for one close; receivers accept repeats.
    void windowHidden();
    void updateListSig();

public slots:
    void sendExchangePhoneData(QJsonArray devices);
    void closeWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void reloadPage();

    QPushButton* reload = nullptr;
};
