#pragma once
// The size popup: a slider and four presets. Mode 0 picks the wall's tile size (0..349), any other mode the
// control screen's size (0..100). It only reports values; the caller applies them, places the popup and
// deletes it after it finishes. It closes when it loses the focus.

#include <QDialog>

#include <array>

namespace Ui {
class PWindowSizeFixClass;
}

// The popup's x: `leftShift` left of the anchor, kept within 0 and the available width.
int sizePopupX(int anchorX, int leftShift, int availableWidth, int popupWidth);

class PWindowSizeFix : public QDialog {
    Q_OBJECT
public:
    PWindowSizeFix(QWidget* parent, int mode);
    ~PWindowSizeFix() override;

    void setValue(int value);

signals:
    void sizeChanged(int value);

private slots:
    void onSliderValueChanged(int value);
    void onSmallButtonClicked();
    void onMediumButtonClicked();
    void onLargeButtonClicked();
    void onExtraLargeButtonClicked();

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void choosePreset(int index);

    Ui::PWindowSizeFixClass* ui;
    std::array<int, 4> presets;
};
