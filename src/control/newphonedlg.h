#pragma once
// "一键新机": asks whether a phone gets a random new model or a model chosen on the service's page.

#include <QDialog>

class QEventLoop;

namespace Ui {
class NewPhoneDlg;
}

class NewPhoneDlg : public QDialog {
    Q_OBJECT
public:
    enum Choice { Closed = 1, RandomModel = 2, SpecifiedModel = 3 };

    explicit NewPhoneDlg(QWidget* parent);
    ~NewPhoneDlg() override;

    // Shows the dialog window-modal and waits until it closes or hides, whichever way: a Choice.
    int exec() override;

    static int ask(QWidget* parent, QString title, QString text);

public slots:
    void setContentText(QString contentText);
    void onRandClicked();
    void onSpecClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape and reject() hide the dialog without a close event: the wait ends there too.
    void hideEvent(QHideEvent* event) override;

private:
    void endWait();

    Ui::NewPhoneDlg* ui;
    int result = Closed;
    QEventLoop* loop = nullptr;
};
