#pragma once
// The control window's painted button: icon over a one- or two-line title. Its height follows what it
// shows (39 with icon and title, 57 with a two-line title, 24 title only, 21 icon only).

#include "paintedbutton.h"

#include <QString>

class MyButton : public PaintedButton {
    Q_OBJECT
public:
    explicit MyButton(QWidget* parent = nullptr);
    bool iconShown() const { return iconVisible; }
    bool titleShown() const { return titleVisible; }

public slots:
    void setTitle(QString title, QString title2);
    void setTitle(QString title);
    QString title();
    void setIconVisible(bool visible);
    void setTitleVisible(bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyHeight(int h);

    QString title1;
    QString title2;
    int titleHeight = 18; // 36 with a second line
    bool iconVisible = true;
    bool titleVisible = true;
};
