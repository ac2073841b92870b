#include "swplay.h"

#include "playerworker.h"
#include "stopsignal.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<unsigned int> nextPlayerId{1};

} // namespace

struct SWPlayer::Impl {
    const unsigned int id = nextPlayerId++;

    std::mutex configMutex; // guards source and display
    std::shared_ptr<SWDataSource> source;
    VideoDisplayWinBase* display = nullptr;

    // Held through start() and stop() (including the join), so a stop() returns only when the worker is gone.
    std::mutex lifecycleMutex;
    StopSignal stop;
    std::unique_ptr<PlayerWorker> worker;

    // A call from one of the worker's own notifications must not wait for (or join) that worker.
    bool onWorkerThread() const { return PlayerWorker::isWorkerThreadOf(stop); }
};

SWPlayer::SWPlayer()
    : d(std::make_unique<Impl>())
{
}

SWPlayer::~SWPlayer()
{
    stop();
}

unsigned int SWPlayer::getId() const
{
    return d->id;
}

void SWPlayer::setDataSource(const std::shared_ptr<DataSource>& source)
{
    std::lock_guard<std::mutex> guard(d->configMutex);
    d->source = std::dynamic_pointer_cast<SWDataSource>(source);
}

void SWPlayer::setDisplay(VideoDisplay* display)
{
    std::lock_guard<std::mutex> guard(d->configMutex);
    d->display = dynamic_cast<VideoDisplayWinBase*>(display);
}

void SWPlayer::start()
{
    if (d->onWorkerThread())
        return;
    std::lock_guard<std::mutex> lifecycle(d->lifecycleMutex);
    // A worker told to stop from one of its own notifications may still be winding down: join it, then start
    // afresh.
    if (d->worker && d->worker->running() && !d->stop.raised())
        return;
    d->worker.reset();
    std::shared_ptr<SWDataSource> source;
    VideoDisplayWinBase* display = nullptr;
    {
        std::lock_guard<std::mutex> guard(d->configMutex);
        source = d->source;
        display = d->display;
    }
    if (!source)
        return;
    d->stop.reset();
    d->worker = std::make_unique<PlayerWorker>(source->state(), display, display ? &display->buffer() : nullptr,
                                               d->stop);
    d->worker->start();
}

void SWPlayer::detachDataSource()
{
    std::lock_guard<std::mutex> guard(d->configMutex);
    d->source.reset();
}

void SWPlayer::stop()
{
    if (d->onWorkerThread()) {
        // Called from a notification: the worker ends once it returns; a later stop() joins it.
        d->stop.raise();
        return;
    }
    std::lock_guard<std::mutex> lifecycle(d->lifecycleMutex);
    d->stop.raise();
    d->worker.reset();
}
