#pragma once
// Frame sink of one stream: copies the player's frame buffer into 32-bit RGB images, one per permission.

#include <QImage>
#include <QMutex>
#include <QObject>

#include "swplay.h"

#include <array>

class PViewSW : public QObject, public VideoDisplayWinBase {
    Q_OBJECT
public:
    PViewSW();

    // Runs on the player's thread.
    void onFrame() override;

    void resizeDestination(int width, int height);

    // The picture of a width x height frame buffer: one memcpy, no pixel conversion. Player's thread.
    QImage copyFrame(const uint8_t* pixels, int width, int height);

public slots:
    void setAllowRender(bool allow);
    void setControl(bool control);
    bool getAllowRender();

signals:
    void ImageUpdate(QImage image, qlonglong timeMs);

private:
    bool takePermission();
    void emitFrame();

    QMutex frameLock;
    QMutex flagLock;
    // Player's thread, under frameLock: the pictures last handed out (a receiver holds one or two at a time).
    std::array<QImage, 3> spares;
    int nextSpare = 0;
    bool allowRender = true;
    bool control = false;
};
