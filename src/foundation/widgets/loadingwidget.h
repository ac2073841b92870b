/*
 * Declares a widget that animates itself from construction on, with no call needed to start it.
 */
#pragma once
// Translucent loading overlay: three pulsing dots above the text "加载中...".

#include <QColor>
#include <QWidget>

class QTimer;

class LoadingWidget : public QWidget {
    Q_OBJECT

public:
    explicit LoadingWidget(QWidget* parent = nullptr);
    ~LoadingWidget() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void updateAnimation();

private:
    QTimer* timer;
    QColor dotColor{98, 112, 138};
    int dotCount = 3;
    int dotSize = 20;
    int dotSpacing = 10;
    // Runs from 0 to 9 and wraps; the dots differ only by a fixed offset to it.
    int animationStep = 0;
};
