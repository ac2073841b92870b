#pragma once
// Keeps the login token alive: exchanges it with the service for a fresh one when asked, and on a timer
// for as long as the client runs. Transfers run on a worker, one at a time; a fresh token is set on this
// object's thread. After 13 failed refresh cycles in a row the client ends.

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>

class TokenKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int refreshIntervalMs = 60000;
    static constexpr int attemptsPerCycle = 4;
    static constexpr int toleratedFailedCycles = 12;

    explicit TokenKeeper(QObject* parent = nullptr);
    ~TokenKeeper() override;

    void setInterval(int ms);
    // Run once when the token is given up; by default the client ends with exit code 0.
    void setEndHook(std::function<void()> hook);

    // One exchange, waited for in a local event loop (events go on). False without a request when there is
    // no token; false, the token kept, when the reply holds no non-empty string "token".
    bool isTokenValid();
    // One exchange without waiting; a fresh token replaces the current one.
    void refreshNow();
    // Starts the refresh timer unless it runs already: one timer however often this is called.
    void startRefreshing();

    bool isRefreshing() const;
    int failedRefreshCycles() const;

signals:
    void cycleFinished(bool gotToken);

private:
    void exchangeAsync(std::function<void(bool gotToken)> done);
    void startCycle();
    void finishCycle(const QString& fresh);
    void giveUp();

    QTimer timer;
    int failedCycles = 0;
    bool cycleRunning = false;
    bool givenUp = false;
    std::function<void()> endHook;
    std::atomic<bool> stopping{false};
    QThreadPool workers; // last: destroyed first, after every transfer has come back
};
