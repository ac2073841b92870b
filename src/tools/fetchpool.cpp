#include "fetchpool.h"

#include <QCoreApplication>

FetchPool::FetchPool(QObject* parent)
    : QThreadPool(parent)
{
}

void FetchPool::run(std::function<void()> work)
{
    ++unfinished;
    start([this, work = std::move(work)] {
        if (!dropping)
            work();
        // The pool outlives this: it goes only after every task's end has reached it.
        QMetaObject::invokeMethod(this, [this] { taskEnded(); }, Qt::QueuedConnection);
    });
}

void FetchPool::retire()
{
    retired = true;
    dropping = true;
    if (unfinished == 0) {
        delete this;
        return;
    }
    setParent(QCoreApplication::instance());
}

void FetchPool::taskEnded()
{
    if (--unfinished == 0 && retired)
        deleteLater(); // not inside the call this event is making
}
