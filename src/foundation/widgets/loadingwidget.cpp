/*
 * Animates the overlay from a single counter: the timer advances animationStep and asks for a
 * repaint, and paintEvent derives each dot's opacity and size from it. Ten steps of 100 ms make
 * one cycle per second.
 */
#include "loadingwidget.h"

#include <QPainter>
#include <QTimer>

LoadingWidget::LoadingWidget(QWidget* parent)
    : QWidget(parent)
    , timer(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    connect(timer, &QTimer::timeout, this, &LoadingWidget::updateAnimation);
    timer->start(100);
}

LoadingWidget::~LoadingWidget()
{
    timer->stop();
}

void LoadingWidget::updateAnimation()
{
    animationStep = (animationStep + 1) % 10;
    update();
}

void LoadingWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    update();
}

void LoadingWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // Three dots of 20 with gaps of 10 span 80, so in a width of 200 the first starts at 60.
    const int x0 = (width() - ((dotSize + dotSpacing) * dotCount - dotSpacing)) / 2;
    const int y0 = (height() - dotSize) / 2;
    for (int i = 0; i < dotCount; ++i) {
        // Each dot runs two steps ahead of the one on its left; it shrinks in the second half of its cycle.
        const int phase = (animationStep + 2 * i) % 10;
        QColor colour = dotColor;
        // Opacity runs from 0.5 at phase 0 to 0.95 at phase 9; the diameter is 20 up to phase 5,
        // then 18, 16, 14 and 12.
        colour.setAlphaF(phase / 10.0 * 0.5 + 0.5);
        const int diameter = phase <= 5 ? dotSize : dotSize - 2 * phase + 10;
        painter.setBrush(colour);
        painter.drawEllipse(x0 + i * (dotSize + dotSpacing), y0 + (dotSize - diameter) / 2, diameter, diameter);
    }

    const QString text = QStringLiteral("加载中...");
    QFont font = painter.font();
    font.setPointSize(14);
    painter.setFont(font);
    painter.setPen(dotColor);
    painter.drawText((width() - painter.fontMetrics().horizontalAdvance(text)) / 2, y0 + dotSize + 40, text);
}
