#pragma once
// The badge that floats beside the pointer over the main window and shows how many phones are selected.

#include <QWidget>

class FloatNumWidget : public QWidget {
    Q_OBJECT
public:
    // Sized for the number; shown or hidden by the caller.
    FloatNumWidget(int number, QWidget* parent);

    int number() const { return number_; }

public slots:
    // Visible only from 2 on: one selected phone needs no badge.
    void setNumber(int newNumber);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitSize();

    int number_;
};
