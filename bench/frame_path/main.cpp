// The frame path at 1080x1920. First the step from the locked player buffer to the upload-ready picture
// (PViewSW's copy, the CPU of the whole process) against one memcpy of the same frame measured in the same
// run. Then one stream from a simulated phone (in the test service's own process) at 60 frames/s into a bare
// picture widget, every frame passing (the control-window road): frames offered (what the phone really sent)
// and drawn (paints of a new picture) per second over the measured time, the player thread's socket read and
// run-length decode (the stand-in's own work) apart, upload and draw per frame, the latency from the phone's
// send to the paint, and the whole process's CPU per frame. Targets: the copy at most 2 memcpys; at least 57
// of 60 offered frames/s drawn (median of three runs).
//
// Run under X11 or Xvfb: bench_frame_path [seconds]

#include "benchmeasure.h"
#include "benchservice.h"
#include "pviewsw.h"
#include "qyuvopenglwidget.h"
#include "swplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMutex>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using benchmeasure::nowUs;
using benchmeasure::processCpuMs;
using benchmeasure::threadCpuMs;
using benchservice::fail;

const QSize frameSize(1080, 1920);

// The locked buffer to the upload-ready picture, against memcpy of the same bytes.
void measureCopy()
{
    PViewSW view;
    view.resizeDestination(frameSize.width(), frameSize.height());
    view.setControl(true);
    view.lockFrameBuffer();
    const size_t bytes = size_t(view.frameWidth()) * size_t(view.frameHeight()) * 4;
    std::memset(view.frameBuffer(), 0x5a, bytes);
    view.unlockFrameBuffer();
    std::vector<uint8_t> target(bytes);
    // Interleaved, so both see the same machine.
    constexpr int calls = 200;
    double memcpyMs = 0;
    double copyMs = 0;
    for (int i = 0; i < calls; ++i) {
        view.lockFrameBuffer();
        const double start = processCpuMs();
        std::memcpy(target.data(), view.frameBuffer(), bytes);
        const double copied = processCpuMs();
        view.copyFrame(view.frameBuffer(), view.frameWidth(), view.frameHeight());
        copyMs += processCpuMs() - copied;
        memcpyMs += copied - start;
        view.unlockFrameBuffer();
    }
    memcpyMs /= calls;
    copyMs /= calls;
    std::printf("%dx%d, locked buffer -> upload-ready picture: %.3f ms process CPU; memcpy of the frame %.3f ms; "
                "ratio %.2f\n",
                frameSize.width(), frameSize.height(), copyMs, memcpyMs, copyMs / memcpyMs);
}

// The client's frame sink, with the player thread's work split at each frame.
class MeasuredView : public PViewSW {
public:
    void onFrame() override
    {
        const double entered = threadCpuMs();
        if (lastLeft > 0)
            receiveMs += entered - lastLeft;
        lockFrameBuffer();
        const qint64 sent = frameTimestampUs();
        unlockFrameBuffer();
        {
            QMutexLocker lock(&sendTimesLock);
            sendTimes.push_back(sent);
        }
        PViewSW::onFrame();
        lastLeft = threadCpuMs();
        copyMs += lastLeft - entered;
        ++frames;
    }

    qint64 takeSendTime()
    {
        QMutexLocker lock(&sendTimesLock);
        if (sendTimes.empty())
            return 0;
        const qint64 sent = sendTimes.front();
        sendTimes.pop_front();
        return sent;
    }

    // Written on the player's thread; read after SWPlayer::stop() has joined it.
    double receiveMs = 0;
    double copyMs = 0;
    int frames = 0;

private:
    double lastLeft = 0;
    QMutex sendTimesLock;
    std::deque<qint64> sendTimes;
};

class MeasuredWidget : public QYUVOpenGLWidget {
public:
    double drawMs = 0;
    int paints = 0;
    std::vector<double> latenciesMs;
    qint64 pendingSend = 0;

protected:
    void paintGL() override
    {
        const double start = threadCpuMs();
        QYUVOpenGLWidget::paintGL();
        glFinish(); // count the draw, not just its submission
        drawMs += threadCpuMs() - start;
        if (pendingSend > 0) {
            latenciesMs.push_back((nowUs() - pendingSend) / 1000.0);
            pendingSend = 0;
            ++paints;
        }
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void measureStream(int seconds)
{
    benchservice::ServiceProcess service(1);
    MeasuredView view;
    view.setControl(true);
    view.resizeDestination(frameSize.width(), frameSize.height());
    MeasuredWidget widget;
    widget.resize(frameSize / 2);
    widget.show();
    double uploadMs = 0;
    QObject::connect(&view, &PViewSW::ImageUpdate, &widget, [&](QImage image, qlonglong) {
        const double start = threadCpuMs();
        widget.setFrameSize(image.size());
        widget.updateImage(&image);
        uploadMs += threadCpuMs() - start;
        widget.pendingSend = view.takeSendTime();
        widget.update();
    }, Qt::QueuedConnection);

    const QString connection = service.signInAndScan(1).value(0);
    const QStringList fields = connection.split(QLatin1Char(','));
    SWDataSourceListener listener;
    auto player = std::make_shared<SWPlayer>();
    auto source = std::make_shared<SWDataSource>(player->getId(), &listener);
    source->setLoginParams(fields[1].toUtf8().constData(), fields[2].toUShort(), 0, fields[3].toUtf8().constData(),
                           fields[0].toUtf8().constData(), 0);
    player->setDataSource(source);
    player->setDisplay(&view);
    player->start();
    QElapsedTimer startClock;
    startClock.start();
    while (!source->started()) {
        if (startClock.elapsed() > 10000)
            fail("the stream did not start within 10 s");
        wait(50);
    }
    source->setVideoLevel(-1, 0, frameSize.width(), frameSize.height(), 0, 8192, 60);
    wait(2000); // the phone follows the level; the first frames settle
    if (widget.paints == 0)
        fail("no frame drawn within 2 s");

    const int frames0 = view.frames, paints0 = widget.paints;
    const quint64 offered0 = service.framesSent();
    const double receive0 = view.receiveMs, copy0 = view.copyMs, upload0 = uploadMs, draw0 = widget.drawMs;
    const double cpu0 = processCpuMs();
    widget.latenciesMs.clear();
    QElapsedTimer clock;
    clock.start();
    wait(seconds * 1000);
    const double elapsedS = clock.nsecsElapsed() / 1e9;
    const double cpuMs = processCpuMs() - cpu0;
    const quint64 offered = service.framesSent() - offered0;
    player->stop();
    const int received = view.frames - frames0;
    const int drawn = widget.paints - paints0;
    if (received == 0 || drawn == 0)
        fail("no frame while measuring");
    std::printf("%dx%d stream: offered %.1f/s, received %.1f/s, drawn %.1f/s\n", frameSize.width(),
                frameSize.height(), offered / elapsedS, received / elapsedS, drawn / elapsedS);
    std::printf("  per frame: socket read + decode (stand-in, player thread) %.2f ms, copy %.2f ms, upload %.2f ms, "
                "draw %.2f ms; whole process %.2f ms CPU per drawn frame\n",
                (view.receiveMs - receive0) / received, (view.copyMs - copy0) / received,
                (uploadMs - upload0) / drawn, (widget.drawMs - draw0) / drawn, cpuMs / drawn);
    std::printf("  latency send -> paint: median %.1f ms, p99 %.1f ms\n", percentile(widget.latenciesMs, 0.5),
                percentile(widget.latenciesMs, 0.99));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    measureCopy();
    measureStream(seconds);
    return 0;
}
