#pragma once
// The dialog that names a device group and captures its hot key: a combination is taken by pressing it once
// in the key field; Backspace, Delete or a modifier alone empties the field.

#include <QDialog>

namespace Ui {
class GroupEdit;
}

class GroupEdit : public QDialog {
    Q_OBJECT
public:
    explicit GroupEdit(QWidget* parent);
    ~GroupEdit() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void setName(QString name);
    void setKey(QString key);
    QString name();
    QString key();
    void disableName(bool disable);
    void on_btn_ok_clicked();
    void setAddTitle();

protected:
    // At the pointer, moved up or left by its size where it would leave the primary screen.
    void showEvent(QShowEvent* event) override;

private:
    bool captureKey(QKeyEvent* event);

    Ui::GroupEdit* form;
    QString acceptedName;
    QString acceptedKey;
};
