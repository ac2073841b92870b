#pragma once
// The live picture of a tile, drawn in the scene by the tile itself: the newest frame, scaled off the GUI
// thread to the part of the tile's picture area it fills, so a paint only copies a small image.

#include <QImage>
#include <QRect>

#include <functional>

class QPainter;

class TilePicture {
public:
    // The picture area, in tile coordinates.
    void setArea(const QRect& area) { area_ = area; }
    QRect area() const { return area_; }
    QPoint pos() const { return area_.topLeft(); }
    int width() const { return area_.width(); }
    int height() const { return area_.height(); }

    // Size of the (turned) frame shown; -1 x -1 before the first.
    void setFrameSize(const QSize& size) { frameSize_ = size; }
    QSize frameSize() const { return frameSize_; }
    // Where the frame is drawn, relative to the area: stretched when frame and area have the same
    // orientation, letterboxed otherwise.
    QRect viewportRect() const;

    bool isHidden() const { return hidden; }
    void show() { hidden = false; }
    void hide() { hidden = true; }

    // A picture scaled to the viewport (at the device pixel ratio it was made for).
    void setImage(const QImage& scaled) { image = scaled; }
    bool hasImage() const { return !image.isNull(); }
    void paint(QPainter& painter) const;

    // Turns `frame` by `clockwise` degrees and scales it to `target` pixels; any thread. The frame must
    // not be a buffer anyone still writes.
    static QImage scaled(const QImage& frame, int clockwise, const QSize& target);
    // Runs `scale` on the scaling threads (never the GUI thread's queue).
    static void startScaling(std::function<void()> scale);

private:
    QRect area_;
    QSize frameSize_{-1, -1};
    QImage image;
    bool hidden = true;
};
