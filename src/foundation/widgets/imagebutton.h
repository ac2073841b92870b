/*
 * Declares a widget that keeps one state and three pixmaps, which its owner fills by path; the
 * event handlers move the state and the paint handler picks the pixmap.
 */
#pragma once
// Button drawn entirely from three pictures: normal, hover and pressed.

#include <QPixmap>
#include <QWidget>

class ImageButton : public QWidget {
    Q_OBJECT

public:
    explicit ImageButton(QWidget* parent = nullptr);

    void setNormalImage(const QString& path);
    void setHoverImage(const QString& path);
    void setPressedImage(const QString& path);

signals:
    // Emitted after the state has gone back to Hover, so a slot finds the button released.
    void clicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum State { Normal, Hover, Pressed };

    void setState(State newState);
    void setImage(QPixmap& target, const QString& path);

    QPixmap normalPixmap;
    QPixmap hoverPixmap;
    QPixmap pressedPixmap;
    State state = Normal;
};
