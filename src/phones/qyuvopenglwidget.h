#pragma once
// The OpenGL picture of a phone shown at full size (the control screen): one texture drawn as one quad by a
// program all widgets share.

#include <QMutex>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

class QYUVOpenGLWidget : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    explicit QYUVOpenGLWidget(QWidget* parent = nullptr);
    ~QYUVOpenGLWidget() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setFrameSize(const QSize& size);
    QSize frameSize() const { return frameSize_; }
    // Uploads a picture, 32-bit RGB as it is (BGRA); the caller schedules the repaint.
    void updateImage(const QImage* image);
    // Turns the current picture mid-grey; callable from any thread.
    void showGreyFrame();
    void setViewSize(const QSize& size);

    // The part of the widget the picture occupies, in logical pixels.
    QRect viewportRect() const;
    // Where a frame of `frame` size is drawn in a target of `target` size: stretched when both have the
    // same orientation, letterboxed otherwise (a square counts as portrait).
    static QRect viewportFor(const QSize& frame, const QSize& target);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    void applyViewport(const QSize& logicalTarget);
    void ensureTexture();
    void deleteTextures();
    void uploadGreyPlane(const QByteArray& plane, const QSize& size);

    QSize frameSize_{-1, -1};
    QSize textureSize_;       // size of the image the picture texture holds
    bool texturesStale = false;
    bool texturesReady = false;
    bool glReady = false;
    QOpenGLBuffer vertexBuffer;
    GLuint textureIds[3] = {0, 0, 0};
    mutable QMutex lock;
    QRect viewportRect_;
};
