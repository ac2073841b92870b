#pragma once
// Base of the control window's painted buttons: mouse handling, icon, checked state and their signals.
// Subclasses paint the face and the title.

#include "buttonlook.h"

#include <QPixmap>
#include <QWidget>

class PaintedButton : public QWidget {
    Q_OBJECT
public:
    explicit PaintedButton(QWidget* parent);

signals:
    // Every release of a mouse button pressed on the button, wherever the pointer then is;
    // LeftClicked or RightClicked follow for those buttons.
    void clicked();
    void LeftClicked();
    void RightClicked();
    void CheckedChanged(bool checked);

public slots:
    void setIcon(QPixmap pixmap);
    void setTooltip1(QString tooltip);
    void setChecked(bool checked);
    bool isChecked();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The theme's button face, lit while hovered or checked.
    void fillFace(QPainter& painter);
    // 10 pt in the theme's white.
    static void useTitleFont(QPainter& painter);

    HoverPress mouse;
    QPixmap icon;
    int iconSize = 20;
    bool checked = false;
};
