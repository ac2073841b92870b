#pragma once
// The size popup: a slider and four presets. Mode 0 picks the wall's tile size (0..349), any other mode the
// control screen's size (0..100). It only reports values; the caller applies them, places the popup and
// deletes it after it finishes. It closes when it loses the focus.

#include <QDialog>
#include <QPoint>
#include <QRect>

#include <array>

namespace Ui {
class PWindowSizeFixClass;
}

// The popup's top-left for the size button at `button` (screen coordinates): 165 px left of the button and
// 5 px below it, above it where there is no room below, inside `available`.
QPoint sizePopupPosition(const QRect& button, const QSize& popupSize, const QRect& available);

class PWindowSizeFix : public QDialog {
    Q_OBJECT
public:
    PWindowSizeFix(QWidget* parent, int mode);
    ~PWindowSizeFix() override;

    void setValue(int value);
    // Moves the popup below `button` (sizePopupPosition) on the button's screen.
    void placeBelow(const QWidget* button);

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
