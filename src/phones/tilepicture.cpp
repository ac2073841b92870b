#include "tilepicture.h"

#include "qyuvopenglwidget.h"

#include <QPainter>
#include <QThreadPool>

namespace {

// Mid-grey, as the bars of a letterboxed picture and an area that has no picture yet.
const QColor barColour(127, 127, 127);

QThreadPool& scalingPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool; // lives until the process ends: tasks may still run at exit
        p->setMaxThreadCount(qMax(2, QThread::idealThreadCount() / 2));
        return p;
    }();
    return *pool;
}

} // namespace

QRect TilePicture::viewportRect() const
{
    return QYUVOpenGLWidget::viewportFor(frameSize_, area_.size());
}

void TilePicture::paint(QPainter& painter) const
{
    if (hidden || area_.isEmpty())
        return;
    const QRect viewport = viewportRect().translated(area_.topLeft());
    if (viewport != area_ || image.isNull())
        painter.fillRect(area_, barColour);
    if (!image.isNull())
        painter.drawImage(viewport, image);
}

QImage TilePicture::scaled(const QImage& frame, int clockwise, const QSize& target)
{
    const int turn = ((clockwise % 360) + 360) % 360;
    // Scaled first, then turned: the turn moves the small picture's pixels, not the frame's.
    const QSize upright = turn % 180 == 0 ? target : target.transposed();
    const QImage small = frame.scaled(upright, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return turn == 0 ? small : small.transformed(QTransform().rotate(turn), Qt::FastTransformation);
}

void TilePicture::startScaling(std::function<void()> scale)
{
    scalingPool().start(std::move(scale));
}
