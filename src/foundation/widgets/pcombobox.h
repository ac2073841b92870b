#pragma once
// Combo box that selects several device groups at once. Row 0 "全部分组" checks or clears every group;
// each change announces the selection as a ";"-joined text in which the group "未分组" is written
// "noGroup" and the full selection "全部分组".

#include <QComboBox>
#include <QVector>

class QCheckBox;
class QFrame;
class QLineEdit;
class QListWidget;

class PComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit PComboBox(QWidget* parent = nullptr);

    // Adds a group row; `data` is not used.
    void addItem(const QString& text, const QVariant& data = QVariant());
    // Removes every group row, keeping row 0.
    void clearItems();
    QString currentSelection() const;
    // Checks the rows that `text` (as announced by selectionChange) names and announces the result once.
    void setSelectionText(const QString& text);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void showPopup() override;
    void hidePopup() override;

public slots:
    void setSelectAll();

signals:
    void selectionChange(QString text);

private slots:
    void stateChange(int state);
    void checkAllState(int state);
    void itemClicked(int index);

private:
    QCheckBox* appendRow(const QString& text);
    void addAllRow();
    void setGroupRowsChecked(bool checked);
    bool allGroupsChecked() const;
    void announce();

    QListWidget* listWidget;
    QLineEdit* selectionEdit; // named apart from QComboBox::lineEdit(), which callers still reach
    QCheckBox* allCheckBox = nullptr;
    QFrame* popupFrame = nullptr;
    int savedScroll = 0;
    int savedRow = 0;
    QString selectionText;
    QVector<QCheckBox*> checkBoxes;
};
