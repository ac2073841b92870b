#pragma once
// Keeps trying a local server's listen while its port is taken: a program that holds the port when the client
// starts must not leave the server closed for good once it lets go. GUI thread.

#include <QObject>
#include <QTimer>

#include <functional>

class ListenRetry : public QObject {
public:
    ListenRetry(int intervalMs, QObject* parent);

    // Runs `attempt` now and, while it returns false, again every interval; a later call replaces the attempt.
    // The result of the first run.
    bool run(std::function<bool()> attempt);

private:
    QTimer timer;
    std::function<bool()> current;
};
