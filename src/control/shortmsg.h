#pragma once
// The panel "快捷话术" beside the control window: the process's quick phrases (PhraseStore). A click hands a
// phrase to the control window and the clipboard, a double click edits it, a right click deletes it.

#include <QPoint>
#include <QWidget>

class QTableWidgetItem;

namespace Ui {
class ShortMsg;
}

class ShortMsg : public QWidget {
    Q_OBJECT
public:
    explicit ShortMsg(QWidget* parent = nullptr);
    ~ShortMsg() override;

signals:
    void ShortMsgChanged(QString phrase);

public slots:
    void setH(int height);
    void on_btn_add_clicked();
    void on_btn_cancle_clicked();
    void on_btn_create_clicked();
    void on_btn_clear_clicked();

private slots:
    void handleTableWidgetDoubleClick(QTableWidgetItem* item);
    void handleTableWidgetContextMenu(QPoint pos);
    void itemClickedSlot(QTableWidgetItem* item);
    void save();
    void load();

private:
    void setUpTitleBar();
    void setUpTable();
    void showEditor(int row, const QString& buttonText);
    void resetEditingRow();
    QString phraseOf(const QTableWidgetItem* item) const;

    Ui::ShortMsg* ui;
    int editingRow = -1; // the row the editor replaces; -1 adds a new phrase
};
