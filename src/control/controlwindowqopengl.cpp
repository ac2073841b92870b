/*
 * Holds the phone under control on behalf of the screen widget and runs the one-second frame timer
 * from setControlPhone until the release. Pictures enter through renderImage, which only emits a
 * signal; the queued connection made in the constructor carries them to the slot that draws.
 */
#include "controlwindowqopengl.h"

#include "appoptions.h"
#include "devicemanager.h"
#include "phone.h"

#include <QDebug>
#include <QMutexLocker>

ControlWindowQOpenGL::ControlWindowQOpenGL(QWidget* parent)
    : QYUVOpenGLWidget(parent)
    , controlWindow(parent ? parent : this)
    , wheel(std::make_shared<WheelState>(WheelSettings::read()))
{
    setFocusPolicy(Qt::StrongFocus);
    // The widget filters its own events, so the paste shortcut is caught before keyPressEvent sees
    // it.
    installEventFilter(this);
    setAttribute(Qt::WA_InputMethodEnabled);
    connect(this, &ControlWindowQOpenGL::renderImageSig, this, &ControlWindowQOpenGL::renderImageSlot,
            Qt::QueuedConnection);
}

// The held phone is dropped without being given back: the control window runs stopControl before.
ControlWindowQOpenGL::~ControlWindowQOpenGL() = default;

void ControlWindowQOpenGL::setDeviceRegistry(Device::DeviceManager* devices)
{
    registry.set(devices);
}

bool ControlWindowQOpenGL::hasControlPhone()
{
    return bool(phone);
}

void ControlWindowQOpenGL::releaseControlPhone()
{
    // The phone is told of its new state before reset() drops the pointer; the signal at the end
    // goes out even when none was held.
    if (phone) {
        stopFrameTimer();
        phone->setInControl(false);
        const bool selected = AppOptions::instance().cb_main_selected.get();
        phone->setSelected(selected);
        emit phone->selectedChanged(selected);
        phone.reset();
    }
    emit hasControlPhoneSig(false);
}

void ControlWindowQOpenGL::showGreyFrame()
{
    QYUVOpenGLWidget::showGreyFrame();
    update();
}

void ControlWindowQOpenGL::renderTexture(AVFrame* frame, int clockwise)
{
    Q_UNUSED(frame)
    Q_UNUSED(clockwise)
}

void ControlWindowQOpenGL::renderImage(QImage img, int clockwise, int ScreenRotation)
{
    if (controlWindow->isMinimized())
        return;
    emit renderImageSig(img, clockwise, ScreenRotation);
}

void ControlWindowQOpenGL::setControlPhone(std::shared_ptr<Phone> held)
{
    phone = std::move(held);
    // Makes the first picture report its orientation even if it equals the previous phone's.
    newPhone = true;
    controlWindow->show();
    controlWindow->showNormal();
    setMouseTracking(true);
    // Replaces a timer still running from a phone that was not released, and zeroes its frame
    // count.
    stopFrameTimer();
    frameTimer = startTimer(1000, Qt::CoarseTimer);
    emit controlPhoneChanged();
    emit hasControlPhoneSig(true);
}

void ControlWindowQOpenGL::addSyncPhone(std::shared_ptr<Phone> phone)
{
    // Nothing is stored: targetPhones works out the synchronised phones at each event.
    Q_UNUSED(phone)
}

void ControlWindowQOpenGL::clearSyncPhones() {}

QString ControlWindowQOpenGL::controlPhoneId()
{
    return phone ? phone->id() : QString();
}

void ControlWindowQOpenGL::raiseWindow()
{
    if (controlWindow->isMinimized())
        controlWindow->showNormal();
    controlWindow->raise();
    controlWindow->activateWindow();
}

void ControlWindowQOpenGL::setClockwise(int clockwise)
{
    this->clockwise = clockwise;
    if (phone)
        phone->setClockwise(clockwise);
    else
        qDebug() << "Phone is empty!";
}

void ControlWindowQOpenGL::stopControl()
{
    stopFrameTimer();
    // Without this test hasControlPhoneSig(false) would be emitted with nothing to release.
    if (phone)
        releaseControlPhone();
}
