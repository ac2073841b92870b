#pragma once
// Caps the stream restarts that all reconnect machines ask for together: at most 25 in any rolling second;
// the 26th starts a 3000 ms cool-down in which every request is refused. The first request starts a cool-down
// too: no restart is granted in the 3000 ms after it. A refused caller asks again later. Thread-safe.

#include <QList>
#include <QMutex>
#include <QObject>

#include <functional>
#include <optional>

namespace Device {

class RestartSwRateLimiter : public QObject {
    Q_OBJECT
public:
    // Milliseconds, monotonic; tests give their own.
    using Clock = std::function<qint64()>;

    static constexpr qint64 WindowMs = 1000;
    static constexpr int MaxGrants = 25;
    static constexpr qint64 CoolDownMs = 3000;

    // Created on the first call, never deleted.
    static RestartSwRateLimiter* instance();
    explicit RestartSwRateLimiter(Clock clock = {});

    // True grants one restart now and records it.
    bool tryAcquire();

private:
    Clock now;
    QMutex mutex;
    QList<qint64> stamps; // granted requests of the last second, oldest first
    std::optional<qint64> coolDownStart; // none until the first request
};

} // namespace Device
