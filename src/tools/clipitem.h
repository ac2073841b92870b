#pragma once
// One row of the clipboard history: the text on one line (plain, elided), a delete button and a lock box.
// Both act on the process's ClipMonitor; the row itself changes only when the history is sent again.

#include <QWidget>

class QListWidgetItem;
namespace Ui {
class ClipItemClass;
}

class ClipItem : public QWidget {
    Q_OBJECT
public:
    // `item` carries the text (role 256) and the locked flag (role 257).
    ClipItem(QListWidgetItem* item, QWidget* parent = nullptr);
    ~ClipItem() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showText();

    Ui::ClipItemClass* form;
    QListWidgetItem* item;
    QString shownText;
};
