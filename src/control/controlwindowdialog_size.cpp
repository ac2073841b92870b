/*
 * Fits the window's size, orientation and button look to the picture, the slider and the space
 * available. Size changes meet in refreshDefaultSize, which gathers the measurements, lets
 * controlWindowSize work out the result and applies it. A turn has two stages: setHorizen stores
 * the orientation and restyles the buttons at once, then after a short delay emits resize1Sig and
 * asks the tile for a fresh picture. While docked, the window watches its dock through an event
 * filter and measures against it instead of the screen.
 */
#include "controlwindowdialog.h"

#include "appoptions.h"
#include "controlwindowqopengl.h"
#include "controlwindowsize.h"
#include "devicemanager.h"
#include "phone.h"
#include "pwindowsizefix.h"
#include "screenplacement.h"
#include "ui_controlwindow.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QResizeEvent>
#include <QTimer>

namespace {

constexpr int orientationSettleMs = 200;

const char* const systemKeys[] = {"btn_task", "btn_home", "btn_return"};

bool isSystemKey(const QString& name)
{
    for (const char* key : systemKeys) {
        if (name.contains(QLatin1String(key)))
            return true;
    }
    return false;
}

// MyButton takes the height of its last change, so the part hidden is changed last.
void showKeyParts(MyButton* button, bool icon, bool title)
{
    // To show only the title, the icon is hidden last; to show only the icon, the title is hidden
    // last.
    if (title) {
        button->setTitleVisible(true);
        button->setIconVisible(icon);
    } else {
        button->setIconVisible(icon);
        button->setTitleVisible(false);
    }
}

} // namespace

int ControlWindowDialog::freeHeight() const
{
    if (dock)
        return dock->height();
    return availableGeometryAt(geometry().center()).height();
}

void ControlWindowDialog::followDock()
{
    QWidget* const docked = isWindow() ? nullptr : parentWidget();
    // Makes repeated calls harmless: the filter is moved and the size refreshed only when the dock
    // really changes.
    if (docked == dock)
        return;
    if (dock)
        dock->removeEventFilter(this);
    dock = docked;
    if (dock)
        dock->installEventFilter(this);
    // The size it had floating may not fit the dock, whose height need not change when it arrives. Without a
    // phone it stays hidden until the next phone's first picture sizes it.
    if (hasControlPhone())
        refreshDefaultSize();
}

// Only the dock's height: its width follows the window's.
bool ControlWindowDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A dock going from 800x700 to 900x700 is ignored; reacting to width would feed the window's
    // own resizing back into itself.
    if (watched == dock && event->type() == QEvent::Resize) {
        const auto* resized = static_cast<QResizeEvent*>(event);
        if (resized->size().height() != resized->oldSize().height())
            refreshDefaultSize();
    }
    return QDialog::eventFilter(watched, event);
}

void ControlWindowDialog::refreshDefaultSize()
{
    ControlSizeInput in;
    in.picture = ui->widget->getFrameSize();
    in.screen = QApplication::desktop()->screenGeometry().size();
    in.freeHeight = freeHeight();
    in.titleHeight = ui->CTitleBar->height();
    in.columnWidth = ui->frame->width();
    in.stripHeight = ui->frame_input->height();
    in.slider = AppOptions::instance().hs_main_cloud.get();
    in.landscape = landscape;
    in.stripShown = inputVisible;
    in.baseSize = baseSize;
    in.frameBorder = frameBorder;
    const ControlSize out = controlWindowSize(in);
    // An invalid result leaves size, position and buttons untouched, and SizeChanged is not
    // emitted.
    if (!out.valid)
        return;
    if (out.compactButtons != compactButtons) {
        compactButtons = out.compactButtons;
        applyButtonLook(landscape);
    }
    // Must come before resize(), which cannot go below the minimum: shrinking from 900 to 700
    // would stop at an old minimum of 900.
    setMinimumSize(out.window);
    for (auto it = out.shownButtons.cbegin(); it != out.shownButtons.cend(); ++it) {
        if (auto* button = findChild<MyButton*>(it.key()))
            button->setVisible(it.value());
    }
    resize(out.window);
    // Done after resizing, because geometry() must already hold the new size.
    const QPoint at = keepOnScreen(geometry(), in.screen);
    if (at != geometry().topLeft())
        move(at);
    emit SizeChanged(size());
}

// The value is ignored because refreshDefaultSize reads the slider from AppOptions, so the option
// has to be stored before this runs.
void ControlWindowDialog::resizeSlot(int)
{
    refreshDefaultSize();
}

void ControlWindowDialog::resize1Slot()
{
    refreshDefaultSize();
    ui->widget->setClockwise(rotation);
}

void ControlWindowDialog::setHorizenCloud(bool horizontal)
{
    setHorizen(horizontal);
}

void ControlWindowDialog::setHorizen(bool horizontal)
{
    if (ui->frame_input->isVisible() && horizontal) {
        // Set before refreshDefaultSize, which passes it on as stripShown.
        inputVisible = false;
        ui->frame_input->hide();
        refreshDefaultSize();
        ui->btn_key->setTitle(QStringLiteral("输入"));
    }
    // Compared before landscape is overwritten below; afterwards the two would always be equal and
    // the signal would never go out.
    if (horizontal != landscape && AppOptions::instance().cb_trans.get())
        emit horizonChangedSig(horizontal);
    landscape = horizontal;
    applyButtonLook(horizontal);
    // After the tile has had time to turn its pictures; a timer owned by the window dies with it.
    QTimer::singleShot(orientationSettleMs, this, [this] {
        emit resize1Sig();
        // Looked up when the timer fires, so the request goes to the phone held by then, or
        // nowhere if it has no tile.
        if (const std::shared_ptr<Phone> tile = tileOf(controlledId))
            emit tile->refreshScreenReq();
    });
}

// Upright, buttons show icon and title, or the title alone when compactButtons is set. In
// landscape the system keys keep their icon, with a title only if the slider value allows it, and
// the others show just the title.
void ControlWindowDialog::applyButtonLook(bool horizontal)
{
    const bool keyTitles = !horizontal || landscapeKeepsKeyTitles(AppOptions::instance().hs_main_cloud.get());
    for (MyButton* button : findChildren<MyButton*>()) {
        const QString name = button->objectName();
        if (name.contains(QLatin1String("btn_shortMsg")) || name.contains(QLatin1String("btn_send")))
            continue;
        // Tested before the general "btn_" case, which the system keys would match too.
        if (isSystemKey(name))
            showKeyParts(button, horizontal || !compactButtons, keyTitles);
        else if (name.contains(QLatin1String("btn_")))
            showKeyParts(button, !horizontal && !compactButtons, true);
    }
}

void ControlWindowDialog::turnClockwise()
{
    rotation = turnedRotation(rotation, true);
    // 90 and 270 leave a remainder of 90 and mean landscape; 0 and 180 leave none and mean
    // upright.
    setHorizen(rotation % 180 != 0);
}

void ControlWindowDialog::turnBack()
{
    rotation = turnedRotation(rotation, false);
    setHorizen(rotation % 180 != 0);
}

void ControlWindowDialog::setKeyTitlesVisible(bool visible)
{
    // The icon rule must stay the same as in applyButtonLook, so that moving the slider changes
    // only the titles.
    for (MyButton* key : {ui->btn_task, ui->btn_home, ui->btn_return})
        showKeyParts(key, landscape || !compactButtons, visible);
}

void ControlWindowDialog::openSizePopup()
{
    auto* popup = new PWindowSizeFix(this, 1);
    IntOption& slider = AppOptions::instance().hs_main_cloud;
    // Set before connecting, so the starting value does not run the handler below.
    popup->setValue(slider.get());
    connect(popup, &PWindowSizeFix::sizeChanged, this, [this, &slider](int v) {
        slider.set(v);
        setKeyTitlesVisible(popupKeepsKeyTitles(rotation, v));
    }, Qt::DirectConnection);
    // show() returns while the popup is still open, so it lives on the heap and is deleted once
    // finished.
    connect(popup, &QDialog::finished, popup, &QObject::deleteLater);
    popup->placeBelow(ui->btn_form);
    popup->show();
    popup->raise();
    popup->activateWindow();
}
