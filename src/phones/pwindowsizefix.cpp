#include "pwindowsizefix.h"

#include "screenplacement.h"
#include "theme.h"
#include "ui_pwindowsizefix.h"

namespace {

struct SizeMode {
    const char* label;
    int maximum;
    std::array<int, 4> presets; // 小图, 中图, 大图, 超大图
};

const SizeMode& sizeMode(int mode)
{
    static const SizeMode wall{"小画面大小：", 349, {0, 59, 140, 349}};
    static const SizeMode control{"主控画面大小：", 100, {0, 50, 60, 100}};
    return mode == 0 ? wall : control;
}

} // namespace

QPoint sizePopupPosition(const QRect& button, const QSize& popupSize, const QRect& available)
{
    constexpr int leftShift = 165;
    constexpr int gap = 5;
    // The gap belongs to the anchor, so that the popup keeps it above the button as well.
    const QRect anchor = button.adjusted(0, -gap, 0, gap);
    const QRect wanted(QPoint(button.x() - leftShift, anchor.y() + anchor.height()), popupSize);
    return placeBeside(wanted, anchor, available);
}

void PWindowSizeFix::placeBelow(const QWidget* button)
{
    // Placed at the size it is shown at: its buttons' widths reach the window only through its layout.
    ensurePolished();
    layout()->activate();
    const QRect onScreen = screenRect(button);
    move(sizePopupPosition(onScreen, size(), availableGeometryAt(onScreen.center())));
}

PWindowSizeFix::PWindowSizeFix(QWidget* parent, int mode)
    : QDialog(parent)
    , ui(new Ui::PWindowSizeFixClass)
    , presets(sizeMode(mode).presets)
{
    ui->setupUi(this);
    const SizeMode& chosen = sizeMode(mode);
    ui->label->setText(QString::fromUtf8(chosen.label));
    ui->horizontalSlider->setRange(0, chosen.maximum);
    // A popup the user sizes things with, not a window: shown by its caller below the button it belongs to.
    setWindowTitle(ui->label->text().chopped(1));
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::StrongFocus);
    if (const std::optional<QString> sheet = themedStyleSheet())
        setStyleSheet(*sheet);
    // 75 x 25 at least, wider where the style's buttons need more.
    for (QPushButton* button : {ui->pushButton, ui->pushButton_2, ui->pushButton_3, ui->pushButton_4})
        button->setMinimumSize(button->sizeHint().expandedTo(QSize(75, 25)));
    connect(ui->horizontalSlider, &QSlider::valueChanged, this, &PWindowSizeFix::onSliderValueChanged);
    connect(ui->pushButton, &QPushButton::clicked, this, &PWindowSizeFix::onSmallButtonClicked);
    connect(ui->pushButton_2, &QPushButton::clicked, this, &PWindowSizeFix::onMediumButtonClicked);
    connect(ui->pushButton_3, &QPushButton::clicked, this, &PWindowSizeFix::onLargeButtonClicked);
    connect(ui->pushButton_4, &QPushButton::clicked, this, &PWindowSizeFix::onExtraLargeButtonClicked);
}

PWindowSizeFix::~PWindowSizeFix()
{
    delete ui;
}

void PWindowSizeFix::setValue(int value)
{
    ui->horizontalSlider->setValue(value);
}

void PWindowSizeFix::onSliderValueChanged(int value)
{
    emit sizeChanged(value);
}

// The slider reports the preset when it moves, and the button reports it again.
void PWindowSizeFix::choosePreset(int index)
{
    ui->horizontalSlider->setValue(presets.at(size_t(index)));
    emit sizeChanged(presets.at(size_t(index)));
}

void PWindowSizeFix::onSmallButtonClicked()
{
    choosePreset(0);
}

void PWindowSizeFix::onMediumButtonClicked()
{
    choosePreset(1);
}

void PWindowSizeFix::onLargeButtonClicked()
{
    choosePreset(2);
}

void PWindowSizeFix::onExtraLargeButtonClicked()
{
    choosePreset(3);
}

void PWindowSizeFix::focusOutEvent(QFocusEvent* event)
{
    QDialog::focusOutEvent(event);
    close();
}
