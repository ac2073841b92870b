#pragma once
// Typing any text into a widget as a keyboard with an input method would: one key event per character,
// carrying the character as its text (QTest's key clicks take Latin-1 only).

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &key);
        }
    }
}
