#include "tilepicture.h"

#include "qyuvopenglwidget.h"

#include <QPainter>
#include <QThreadPool>

#include <vector>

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

// Each target pixel takes the source pixel under its centre: a tile's picture is small, and this is several
// times cheaper than a painter's scaling.
QImage scaledNearest(const QImage& frame, const QSize& target)
{
    const QImage source = frame.depth() == 32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    QImage out(target, source.format());
    if (out.isNull())
        return out;
    std::vector<int> columns(size_t(target.width()));
    for (int x = 0; x < target.width(); ++x)
        columns[size_t(x)] = int((2LL * x + 1) * source.width() / (2LL * target.width()));
    for (int y = 0; y < target.height(); ++y) {
        const int sy = int((2LL * y + 1) * source.height() / (2LL * target.height()));
        const auto* in = reinterpret_cast<const quint32*>(source.constScanLine(sy));
        auto* row = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < target.width(); ++x)
            row[x] = in[columns[size_t(x)]];
    }
    return out;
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
    const QImage small = frame.size() == upright ? frame : scaledNearest(frame, upright);
    return turn == 0 ? small : small.transformed(QTransform().rotate(turn), Qt::FastTransformation);
}

void TilePicture::startScaling(std::function<void()> scale)
{
    scalingPool().start(std::move(scale));
}
