#pragma once
// A painted button of the panel of more buttons: icon on the left, title to its right.

#include "paintedbutton.h"

#include <QString>

class MyButtonHorizon : public PaintedButton {
    Q_OBJECT
public:
    explicit MyButtonHorizon(QWidget* parent = nullptr);

public slots:
    void setTitle(QString title);
    QString title();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text;
};
