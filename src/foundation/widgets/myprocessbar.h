#pragma once
// Pill-shaped progress bar with an optional text at its right end.

#include <QProgressBar>

class QPainterPath;
class QTimer;

class MyProcessBar : public QProgressBar {
    Q_OBJECT

public:
    explicit MyProcessBar(QWidget* parent = nullptr);

    void setRightText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void sltTimerOut();

private:
    // The part of a pill of `trackWidth` x height() that lies left of the current value.
    QPainterPath fillPath(int trackWidth) const;

    QTimer* timer;
    QString rightText;
    int rightTextWidth = 0;
};
