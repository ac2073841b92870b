#pragma once
// The dialog that edits one phone's order number and name. The number field takes digits only.

#include <QDialog>

namespace Ui {
class OrderEdit;
}

class OrderEdit : public QDialog {
    Q_OBJECT
public:
    explicit OrderEdit(QWidget* parent);
    ~OrderEdit() override;

public slots:
    void setOrder(QString order);
    void setName(QString name);
    void on_btn_ok_clicked();
    // The texts as they were confirmed; empty before.
    QString order();
    QString name();

protected:
    // At the pointer, moved up or left by its size where it would leave the primary screen.
    void showEvent(QShowEvent* event) override;

private:
    Ui::OrderEdit* form;
    QString acceptedOrder;
    QString acceptedName;
};
