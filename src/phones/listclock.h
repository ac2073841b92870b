#pragma once
// The one time the device list's rows count their remaining time from. Rows read the time of the last
// tick, not the system clock, so rows painted at different moments show the same value for the same
// expiry, and every row moves on together when a tick changes the minute. GUI thread only.

#include <QObject>
#include <QTimer>

#include <functional>

class ListClock : public QObject {
    Q_OBJECT
public:
    // Seconds since the epoch.
    using Source = std::function<qint64()>;

    static ListClock& instance();

    // The time of the last tick that changed the minute, in seconds since the epoch.
    qint64 now() const { return shown; }
    // Tests move time with their own source; an empty one is the system clock. Ticks at once.
    void setSource(Source source);
    // Reads the source; a new minute becomes the shown time and is announced.
    void tick();

signals:
    void changed();

private:
    ListClock();

    Source source;
    qint64 shown = 0;
    QTimer timer;
};
