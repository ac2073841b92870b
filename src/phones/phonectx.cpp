/*
 * Guards the stream and the outbox shared by the tile and pool tasks. queueMessage starts a
 * sendQueued task unless one is running, and sendInOrder joins that queue or sends at once. Each
 * part has its own lock.
 */
#include "phonectx.h"

#include "monotonicclock.h"
#include "sharedmessagepool.h"

#include <QThreadPool>

StreamPtr PhoneCtx::stream() const
{
    QMutexLocker lock(&streamLock);
    return current;
}

void PhoneCtx::setStream(StreamPtr stream)
{
    StreamPtr previous;
    {
        QMutexLocker lock(&streamLock);
        previous.swap(current);
        current = std::move(stream);
    }
    // `previous` is released here, outside the lock: its last holder schedules its deletion.
}

bool PhoneCtx::ready() const
{
    if (state.offline)
        return false;
    // Read once, so the zero test and the subtraction use the same value.
    const qint64 since = onlineSince;
    return since == 0 || tickMs() - since >= 800;
}

qint64 PhoneCtx::tickMs()
{
    return monotonicMs() + 1; // never 0, which means "never online"
}

void PhoneCtx::queueMessage(Message message)
{
    QMutexLocker hold(&outboxLock);
    outbox.push_back(std::move(message));
    if (sending)
        return;
    sending = true;
    // Keeps the context alive until the outbox is empty.
    std::shared_ptr<PhoneCtx> self = shared_from_this();
    sharedMessagePool()->start([self] { self->sendQueued(); });
}

void PhoneCtx::sendInOrder(Message message)
{
    {
        QMutexLocker hold(&outboxLock);
        if (sending) {
            outbox.push_back(std::move(message));
            return;
        }
    }
    // Runs unlocked, so a message may queue another without deadlock.
    message(*this);
}

void PhoneCtx::sendQueued()
{
    for (;;) {
        Message next;
        {
            QMutexLocker hold(&outboxLock);
            if (outbox.empty()) {
                // Cleared under the lock that saw the outbox empty; otherwise a message added in
                // between would be stranded.
                sending = false;
                return;
            }
            next = std::move(outbox.front());
            outbox.pop_front();
        }
        next(*this);
    }
}
