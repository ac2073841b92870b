/*
 * Trades the login token for a fresh one with blocking requests on a worker thread and hands each
 * result back to the keeper's own thread by a queued call, where the token is replaced. Single
 * exchanges report through a callback; timer cycles try several times before they count as failed.
 * Failures in a row add up until the keeper stops its timer and runs the end hook.
 */
#include "tokenkeeper.h"

#include "globals.h"
#include "httpapiclient.h"
#include "processend.h"
#include "serviceaddress.h"

#include <QDebug>
#include <QEventLoop>

namespace {

constexpr int exchangeTimeoutMs = 10000;

// The fresh token the service gives for `token`, or empty. Blocking; no request for an empty token.
QString exchangeToken(const QString& token)
{
    if (token.isEmpty())
        return {};
    // Percent-encoding keeps characters of the token from being read as query syntax: "a+b" goes
    // out as "a%2Bb".
    const QString url = BASE_URL_ALT + QStringLiteral("/api/refreshToken?token=")
        + QString::fromLatin1(QUrl::toPercentEncoding(token));
    return tokenFromReply(httpGetText(url, exchangeTimeoutMs));
}

bool takeFresh(const QString& fresh)
{
    if (fresh.isEmpty())
        return false;
    setLoginToken(fresh);
    return true;
}

} // namespace

TokenKeeper::TokenKeeper(QObject* parent) : QObject(parent), endHook([] { endProcess(0); })
{
    timer.setInterval(refreshIntervalMs);
    timer.setTimerType(Qt::CoarseTimer);
    connect(&timer, &QTimer::timeout, this, &TokenKeeper::startCycle);
    workers.setMaxThreadCount(1);
}

TokenKeeper::~TokenKeeper()
{
    // Set before the wait, so that a cycle on the worker ends after its current request instead of
    // using up its attempts.
    stopping = true;
    workers.waitForDone();
}

void TokenKeeper::setInterval(int ms)
{
    timer.setInterval(ms);
}

void TokenKeeper::setEndHook(std::function<void()> hook)
{
    endHook = std::move(hook);
}

void TokenKeeper::exchangeAsync(std::function<void(bool)> done)
{
    workers.start([this, done] {
        const QString fresh = exchangeToken(loginToken());
        // Queued to this object: done runs in its thread's event loop, and a call still waiting
        // when the object is destroyed is dropped.
        QMetaObject::invokeMethod(this, [fresh, done] { done(takeFresh(fresh)); }, Qt::QueuedConnection);
    });
}

bool TokenKeeper::isTokenValid()
{
    if (loginToken().isEmpty())
        return false;
    QEventLoop loop;
    bool valid = false;
    exchangeAsync([&](bool gotToken) {
        valid = gotToken;
        loop.quit();
    });
    loop.exec();
    return valid;
}

void TokenKeeper::refreshNow()
{
    exchangeAsync([](bool) {});
}

void TokenKeeper::startRefreshing()
{
    if (!timer.isActive() && !givenUp)
        timer.start();
}

bool TokenKeeper::isRefreshing() const
{
    return timer.isActive();
}

int TokenKeeper::failedRefreshCycles() const
{
    return failedCycles;
}

void TokenKeeper::startCycle()
{
    // Four requests given 10000 ms each can outlast a short interval; ticks in the meantime are
    // dropped, not queued.
    if (cycleRunning)
        return;
    cycleRunning = true;
    workers.start([this] {
        QString fresh;
        for (int attempt = 0; attempt < attemptsPerCycle && fresh.isEmpty() && !stopping; ++attempt)
            fresh = exchangeToken(loginToken());
        QMetaObject::invokeMethod(this, [this, fresh] { finishCycle(fresh); }, Qt::QueuedConnection);
    });
}

void TokenKeeper::finishCycle(const QString& fresh)
{
    cycleRunning = false;
    if (givenUp)
        return;
    const bool gotToken = takeFresh(fresh);
    failedCycles = gotToken ? 0 : failedCycles + 1;
    emit cycleFinished(gotToken);
    // Twelve failures in a row only count up, the thirteenth gives up; one success in between
    // starts again from 0.
    if (failedCycles > toleratedFailedCycles)
        giveUp();
}

void TokenKeeper::giveUp()
{
    // Set before the hook runs: if the hook returns, startRefreshing() still cannot start the
    // timer again.
    givenUp = true;
    timer.stop();
    qDebug().noquote() << maskSecret(loginToken()) + QStringLiteral("无效, 请重新登录");
    endHook();
}
