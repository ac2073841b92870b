/*
 * Holds at most one phone and logs requests as short words in call order; images are only counted,
 * textures and sync phones ignored.
 */
#pragma once
// A control window stand-in that records what a tile asks of it.

#include "controlrender.h"
#include "phone.h"

#include <QStringList>

class FakeRender : public ControlRender {
public:
    std::shared_ptr<Phone> held;
    // Play info "a" is logged as "info a", in one entry.
    QStringList calls;
    int images = 0;

    bool hasControlPhone() override { return bool(held); }
    void releaseControlPhone() override
    {
        calls << QStringLiteral("release");
        // Must come before the reset, which drops the pointer; with no phone held, the release is
        // still logged.
        if (held)
            held->setInControl(false);
        held.reset();
    }
    void showGreyFrame() override { calls << QStringLiteral("grey"); }
    void renderTexture(AVFrame*, int) override {}
    void renderImage(QImage, int, int) override { ++images; }
    void setControlPhone(std::shared_ptr<Phone> phone) override
    {
        calls << QStringLiteral("set");
        // Replaces any held phone without a "release" entry and leaves the in-control flag alone.
        held = std::move(phone);
    }
    void addSyncPhone(std::shared_ptr<Phone>) override {}
    void clearSyncPhones() override {}
    QString controlPhoneId() override { return held ? held->id() : QString(); }
    void onPlayInfo(QString info) override { calls << QStringLiteral("info ") + info; }
    void raiseWindow() override { calls << QStringLiteral("raise"); }
    void closeControlSig() override { calls << QStringLiteral("close"); }
};
