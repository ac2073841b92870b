#pragma once
// The narrow panel "更多" beside the control window's button column: volume, previous and next phone,
// shake and the four swipes. It only turns clicks into its signals; the control window acts on them.

#include <QWidget>

namespace Ui {
class MoreButtonsClass;
}

class MoreButtons : public QWidget {
    Q_OBJECT
public:
    explicit MoreButtons(QWidget* parent = nullptr);
    ~MoreButtons() override;

    // Secondary windows have no previous and next phone: true hides those buttons (222 px high), false
    // shows them (282 px).
    void setSimple(bool simple);

signals:
    void sigVolUp();
    void sigVolDown();
    void sigLast();
    void sigNext();
    void sigShake();
    void sigSwipeUp();
    void sigSwipeDown();
    void sigSwipeLeft();
    void sigSwipeRight();

private:
    Ui::MoreButtonsClass* ui;
};
