#pragma once
// State of one tile that outlives it: the tile, its stream objects and the message tasks share it, so a task
// that runs after the tile is gone still finds valid state and a stream it keeps alive while it uses it.

#include "cloudphonebase.h"

#include <QMutex>
#include <QRectF>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

using StreamPtr = std::shared_ptr<CloudPhoneBaseSpace::CloudPhoneBase>;

class PhoneCtx : public std::enable_shared_from_this<PhoneCtx> {
public:
    struct State {
        std::atomic<bool> inControl{false};
        std::atomic<bool> streamLost{false};
        std::atomic<bool> offline{false};
        std::atomic<bool> onOff{false};
        std::atomic<bool> devOffline{false};
    };

    // GUI thread only.
    QString name;
    QRectF rect;

    State state;
    std::atomic<qint64> onlineSince{0}; // monotonic ms at the last transition to online; 0 before
    std::atomic<bool> isCloud{false};

    StreamPtr stream() const;
    void setStream(StreamPtr stream);

    // The device is ready when it is not offline and has been online for at least 800 ms.
    bool ready() const;
    static qint64 tickMs();

    // Messages reach the phone in the order they were given, as typed text must: queued ones are sent one
    // after another by a single task on the shared message pool, and one sent at once waits behind them.
    using Message = std::function<void(PhoneCtx&)>;
    void queueMessage(Message message);
    void sendInOrder(Message message); // on the caller's thread when nothing is queued

private:
    void sendQueued();

    QMutex outboxLock;
    std::deque<Message> outbox;
    bool sending = false; // a pool task is sending the outbox

    mutable QMutex streamLock;
    StreamPtr current;
};
