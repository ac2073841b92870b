#pragma once
// One count tile of the file-transfer tool: its caption and number in its colour, a round-ended bar on the
// left, a grey ground while it is the active filter.

#include <QLabel>

class DevNum : public QLabel {
    Q_OBJECT
public:
    explicit DevNum(QWidget* parent = nullptr);

    void setNum(int n);
    int num() const { return number; }
    void setChecked(bool checked);
    bool isChecked() const { return checked; }
    // 0 total, 1 success, 2 failed, 3 transferring.
    void setType(int type);

signals:
    void clicked(int type, bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int type = 0;
    int number = 0;
    bool checked = false;
};
