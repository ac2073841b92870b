#pragma once
// The control window's input box: Return sends, Ctrl+Return breaks the line, and only plain text goes in.

#include <QTextEdit>

class MyTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit MyTextEdit(QWidget* parent = nullptr);

signals:
    void inputFinish();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
};
