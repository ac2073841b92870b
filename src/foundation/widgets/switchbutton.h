#pragma once
// On/off switch: a pill-shaped track with a round slider that slides to its new end after a toggle.

#include <QColor>
#include <QWidget>

class QTimer;

class SwitchButton : public QWidget {
    Q_OBJECT

public:
    explicit SwitchButton(QWidget* parent = nullptr);

    bool getChecked() const;
    QSize sizeHint() const override;

public slots:
    void setValue(bool value);
    // One animation tick.
    void updateValue();

signals:
    void statusChanged(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void toggleTo(bool value);

    int space = 2;
    bool checked = false;
    bool animation = true;
    QColor bgColorOn;
    QColor bgColorOff{180, 180, 180};
    QColor sliderColorOn{255, 255, 255};
    QColor sliderColorOff{255, 255, 255};
    QTimer* timer;
    int step = 0;
    int startX = 0;
    int endX = 0;
};
