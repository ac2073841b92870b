/*
 * Passes size and paint requests on to the editor, which is also its parent.
 */
#include "linenumberarea.h"

#include "codeeditor.h"

LineNumberArea::LineNumberArea(CodeEditor* editor) : QWidget(editor), editor(editor) {}

QSize LineNumberArea::sizeHint() const
{
    return QSize(editor->gutterWidth(), 0);
}

void LineNumberArea::paintEvent(QPaintEvent* event)
{
    editor->paintGutter(event);
}
