/*
 * Takes over the Return and Enter keys, leaves the others to QTextEdit, and reduces pasted or
 * dropped data to its text.
 */
#include "mytextedit.h"

#include <QKeyEvent>
#include <QMimeData>

MyTextEdit::MyTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
}

void MyTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // Exactly Control: the keypad's Enter carries the keypad flag as well and sends.
    if (event->modifiers() == Qt::ControlModifier) {
        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("\n"));
        setTextCursor(cursor);
        return;
    }
    // Other modifiers send too, Shift+Return for example. The base class never sees the key, so no
    // line break is added.
    emit inputFinish();
}

void MyTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (source->hasText())
        textCursor().insertText(source->text());
}
