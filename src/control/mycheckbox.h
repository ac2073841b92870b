#pragma once
// The painted check box "同步" of the control window's title bar; only a click announces a change. As tall as
// the bar's first line, it leaves the information line below it free.

#include "buttonlook.h"

#include <QString>
#include <QWidget>

class MyCheckBox : public QWidget {
    Q_OBJECT
public:
    explicit MyCheckBox(QWidget* parent = nullptr);
    bool isChecked() const { return checked; }

signals:
    void CheckStateChanged(bool checked);

public slots:
    // Silent: callers mirror a state they already know.
    void setChecked(bool checked);
    void setTitle(QString title);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HoverPress mouse;
    bool checked = false;
    QString text;
};
