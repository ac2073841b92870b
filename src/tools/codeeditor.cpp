/*
 * Draws line numbers beside a plain-text editor. The editor reserves a left viewport margin and
 * lays a child widget over it; that widget's paint event comes back to paintGutter(), which walks
 * the text blocks in view. Qt's signals for block count, viewport updates and cursor moves keep
 * the margin, the gutter and the highlighted line in step with the text.
 */
#include "codeeditor.h"

#include "linenumberarea.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTextBlock>

namespace {

constexpr int gutterPadding = 3;
constexpr int currentLineLightness = 140;

int decimalDigits(int n)
{
    // Starting at 1 gives 0 to 9 one digit; 250 goes 250, 25, 2 and yields 3.
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

} // namespace

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent), lineNumberArea(new LineNumberArea(this))
{
    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEditor::updateLineNumberAreaWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::updateLineNumberArea);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEditor::highlightCurrentLine);
    // The signals report later changes only, so the margin and the highlight are set once by hand.
    updateLineNumberAreaWidth(0);
    highlightCurrentLine();
}

int CodeEditor::gutterWidth() const
{
    return gutterPadding + decimalDigits(qMax(1, blockCount())) * fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

QWidget* CodeEditor::gutter() const
{
    return lineNumberArea;
}

void CodeEditor::updateLineNumberAreaWidth(int)
{
    setViewportMargins(gutterWidth(), 0, 0, 0);
    placeGutter(); // a new digit widens it without a resize
}

void CodeEditor::placeGutter()
{
    const QRect contents = contentsRect();
    lineNumberArea->setGeometry(QRect(contents.left(), contents.top(), gutterWidth(), contents.height()));
}

void CodeEditor::updateLineNumberArea(QRect rect, int dy)
{
    // A non-zero dy means the text scrolled: the gutter's pixels move along and only the exposed
    // strip is repainted.
    if (dy != 0)
        lineNumberArea->scroll(0, dy);
    else
        lineNumberArea->update(0, rect.y(), lineNumberArea->width(), rect.height());
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void CodeEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void CodeEditor::highlightCurrentLine()
{
    QList<QTextEdit::ExtraSelection> selections;
    if (!isReadOnly()) {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(QColor(Qt::gray).lighter(currentLineLightness));
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.cursor = textCursor();
        selection.cursor.clearSelection();
        selections.append(selection);
    }
    setExtraSelections(selections);
}

void CodeEditor::paintGutter(QPaintEvent* event)
{
    QPainter painter(lineNumberArea);
    painter.fillRect(event->rect(), Qt::lightGray);
    painter.setPen(Qt::black);
    QTextBlock block = firstVisibleBlock();
    // The block's geometry is in content coordinates; contentOffset() turns it into viewport ones,
    // which match the gutter's vertically.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + qRound(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom()) {
        // Skipped blocks still move `top` on. A wrapped block gets one number, beside its first
        // line.
        if (block.isVisible() && bottom >= event->rect().top())
            painter.drawText(0, top, lineNumberArea->width(), fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top = bottom;
        bottom = top + qRound(blockBoundingRect(block).height());
    }
}
