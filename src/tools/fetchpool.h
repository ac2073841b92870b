#pragma once
// A thread pool its owner may leave without waiting for the tasks: retire() drops the tasks still queued and
// the pool deletes itself on its own thread once the running ones have ended, so a window never waits for a
// slow service when it closes. A retired pool still running belongs to the application, whose end waits for
// its transfers, so none outlives the process. A pool cannot be deleted from one of its own threads; this one
// never is.

#include <QThreadPool>

#include <atomic>
#include <functional>

class FetchPool : public QThreadPool {
    Q_OBJECT
public:
    explicit FetchPool(QObject* parent = nullptr);

    // `work` runs on a pool thread unless the pool is retired before it starts. GUI thread.
    void run(std::function<void()> work);
    // In place of delete, on the GUI thread.
    void retire();

private:
    void taskEnded();

    int unfinished = 0; // tasks given to run() that have not ended; GUI thread only
    bool retired = false;
    std::atomic_bool dropping{false};
};
