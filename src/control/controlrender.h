#pragma once
// How a phone tile drives the control window that shows its phone, without knowing the window.

#include <QImage>
#include <QString>

#include <memory>

struct AVFrame;
class Phone;

class ControlRender {
public:
    virtual ~ControlRender() = default;

    virtual bool hasControlPhone() = 0;
    virtual void releaseControlPhone() = 0;
    virtual void showGreyFrame() = 0;
    virtual void renderTexture(AVFrame* frame, int clockwise) = 0;
    virtual void renderImage(QImage img, int clockwise, int ScreenRotation) = 0;
    virtual void setControlPhone(std::shared_ptr<Phone> phone) = 0;
    virtual void addSyncPhone(std::shared_ptr<Phone> phone) = 0;
    virtual void clearSyncPhones() = 0;
    virtual QString controlPhoneId() = 0;
    virtual void onPlayInfo(QString info) = 0;
    virtual void raiseWindow() = 0;
    virtual void closeControlSig() = 0;
};
