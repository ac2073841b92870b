// One stream from a simulated phone into a bare picture widget, every frame passing (the control-window
// road), at 60 frames/s offered. Prints frames drawn per second, CPU milliseconds per frame for receive
// (network + decode on the player's thread), convert (to RGB on the player's thread) and upload/draw (GUI
// thread), and the latency from the phone's send to the widget's paint.
//
// Run under X11 or Xvfb: bench_frame_path [seconds per size]

#include "benchmeasure.h"
#include "phonefarm.h"
#include "pviewsw.h"
#include "qyuvopenglwidget.h"
#include "swplay.h"
#include "testservice.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <vector>

namespace {

using benchmeasure::nowUs;
using benchmeasure::threadCpuMs;

// The client's frame sink, with the player thread's CPU split at each frame.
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
        convertMs += lastLeft - entered;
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
    double convertMs = 0;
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

void run(TestService& service, QSize size, int seconds)
{
    const QString id = QStringLiteral("VM%1").arg(size.height());
    service.phones().addPhone(id, size, 60);
    const PhoneInfo info = service.phones().phone(id);

    MeasuredView view;
    view.setControl(true);
    view.resizeDestination(size.width(), size.height());
    MeasuredWidget widget;
    widget.resize(size / 2);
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

    SWDataSourceListener listener;
    auto player = std::make_shared<SWPlayer>();
    auto source = std::make_shared<SWDataSource>(player->getId(), &listener);
    source->setLoginParams(info.host.toUtf8().constData(), info.port, 0, info.key.toUtf8().constData(),
                           info.id.toUtf8().constData(), 0);
    player->setDataSource(source);
    player->setDisplay(&view);
    player->start();

    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    player->stop();
    const double elapsed = clock.elapsed() / 1000.0;
    const int received = view.frames;
    const int drawn = widget.paints;
    std::printf("%dx%d: offered 60/s, received %.1f/s, drawn %.1f/s\n", size.width(), size.height(),
                received / elapsed, drawn / elapsed);
    std::printf("  CPU ms per frame: receive %.2f, convert %.2f (receive + convert %.2f), upload %.2f, draw %.2f\n",
                view.receiveMs / received, view.convertMs / received, (view.receiveMs + view.convertMs) / received,
                uploadMs / std::max(1, drawn), widget.drawMs / std::max(1, drawn));
    std::printf("  latency send -> paint: median %.1f ms, p99 %.1f ms\n", percentile(widget.latenciesMs, 0.5),
                percentile(widget.latenciesMs, 0.99));
    service.phones().removePhone(id);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    TestService service;
    if (!service.start())
        return 1;
    run(service, QSize(720, 1280), seconds);
    run(service, QSize(1080, 1920), seconds);
    return 0;
}
