#pragma once
// Frame sink of one stream: copies the player's frame buffer into 32-bit RGB images, one per permission.

#include <QImage>
#include <QMutex>
#include <QObject>

#include "swplay.h"

class PViewSW : public QObject, public VideoDisplayWinBase {
    Q_OBJECT
public:
    PViewSW();

    // Runs on the player's thread.
    void onFrame() override;

    void resizeDestination(int width, int height);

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
    bool allowRender = true;
    bool control = false;
};
