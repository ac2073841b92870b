/*
 * Keeps the attempt as a member, because the repeating timer calls that same stored function until
 * one run of it succeeds.
 */
#include "listenretry.h"

ListenRetry::ListenRetry(int intervalMs, QObject* parent) : QObject(parent)
{
    timer.setInterval(intervalMs);
    connect(&timer, &QTimer::timeout, this, [this] {
        if (current())
            timer.stop();
    });
}

bool ListenRetry::run(std::function<bool()> attempt)
{
    current = std::move(attempt);
    const bool listening = current();
    if (listening)
        timer.stop();
    else
        timer.start();
    return listening;
}
