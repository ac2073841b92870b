#pragma once
// The paste tool's text box: a plain-text editor with the 1-based line numbers in a grey gutter on its left
// and the cursor's line highlighted.

#include <QPlainTextEdit>

class LineNumberArea;

class CodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CodeEditor(QWidget* parent = nullptr);

    // 3 px and one "9" per decimal digit of the block count (at least one).
    int gutterWidth() const;
    void paintGutter(QPaintEvent* event);
    QWidget* gutter() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void updateLineNumberAreaWidth(int newBlockCount);
    void highlightCurrentLine();
    void updateLineNumberArea(QRect rect, int dy);

private:
    void placeGutter();

    LineNumberArea* lineNumberArea;
};
