#pragma once
// Typing any text into a widget as a keyboard with an input method would: one key event per character,
// carrying the character as its text (QTest's key clicks take Latin-1 only).

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>
#include <QtTest>

inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(widget, &key);
        }
    }
}

// Shows `window` and gives `field` the keyboard, as a user's click into it would; typing goes there next.
inline void showFocused(QWidget& window, QWidget* field)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
}
