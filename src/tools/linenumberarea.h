#pragma once
// The gutter of a CodeEditor: it asks the editor for its width and lets the editor paint it.

#include <QWidget>

class CodeEditor;

class LineNumberArea : public QWidget {
    Q_OBJECT
public:
    explicit LineNumberArea(CodeEditor* editor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CodeEditor* editor;
};
