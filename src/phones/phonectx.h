#pragma once
// State of one tile that outlives it: the tile, its stream objects and the message tasks share it, so a task
// that runs after the tile is gone still finds valid state and a stream it keeps alive while it uses it.

#include "cloudphonebase.h"

#include <QMutex>
#include <QRectF>
#include <QString>

#include <atomic>
#include <memory>

using StreamPtr = std::shared_ptr<CloudPhoneBaseSpace::CloudPhoneBase>;

class PhoneCtx {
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

private:
    mutable QMutex streamLock;
    StreamPtr current;
};
