#pragma once
// Every message box shown while it lives, parented or not: its text is kept, `look` (when set) sees the box as
// it is shown, and the box is closed, as a user would.

#include "mymessagebox.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <functional>

class BoxAnswerer : public QObject {
public:
    BoxAnswerer() { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }
    QStringList texts;
    // Each line of the boxes shown, in order: failures told close together are lines of one box.
    QStringList lines() const
    {
        return texts.isEmpty() ? QStringList() : texts.join(QLatin1Char('\n')).split(QLatin1Char('\n'));
    }
    std::function<void(MyMessageBox*)> look;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<MyMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            texts << box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
            QTimer::singleShot(0, box, [look = look, box] {
                if (look)
                    look(box);
                box->close();
            });
        }
        return false;
    }
};
