// The token check and the token's refresh against the test service's refresh route, with the interval and
// the end of the client injected.

#include "globals.h"
#include "logcapture.h"
#include "serviceaccount.h"
#include "testservice.h"
#include "tokenkeeper.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using Fault = TestService::Fault;
using Answer = ServiceAccount::RefreshAnswer;
// Lets the enum travel in a QVariant, which the answer column and its QFETCH rely on. The macro
// specialises a Qt template, so it stands at global scope.
Q_DECLARE_METATYPE(ServiceAccount::RefreshAnswer)

namespace {

const QString refreshPath = QStringLiteral("/api/refreshToken");


} // namespace

// Runs a TokenKeeper against a local TLS service and reads the outcome from the keeper's state and
// signals, the global login token and the service's record of requests. Token, fault and record
// are shared by all tests, so init() puts them back before each one. isTokenValid() has its result
// when it returns, while startRefreshing() works through the event loop, which the QTRY macros run
// while they wait. After each test cleanup() searches the captured log for tokens.
class TestTokenKeeper : public QObject {
    Q_OBJECT
    TestService service;

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        setServiceOrigin(service.tlsBaseUrl());
        qInstallMessageHandler(logcapture::handler);
    }

    void init()
    {
        service.setFault(refreshPath, Fault::None);
        service.account().setRefreshAnswer(Answer::NewToken);
        setLoginToken(service.validToken());
        // The record is emptied so that first() and the request counts in a test refer to that
        // test's own requests.
        service.clearRequests();
        logcapture::clear();
    }

    void cleanup()
    {
        const QStringList tokens{service.validToken(), loginToken()};
        for (const QString& line : logcapture::lines()) {
            // An empty token is passed over because contains() is true for an empty string, so any
            // log line would fail after a test that clears the login token.
            for (const QString& token : tokens)
                QVERIFY2(token.isEmpty() || !line.contains(token), qPrintable(line));
        }
    }

    // The first four rows vary the token in a proper reply; the other five keep a good token and
    // spoil the reply or the connection.
    void tokenCheck_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a new token") << Answer::NewToken << Fault::None << true;
        QTest::newRow("an empty token") << Answer::EmptyToken << Fault::None << false;
        QTest::newRow("a numeric token") << Answer::NumericToken << Fault::None << false;
        QTest::newRow("no token") << Answer::MissingToken << Fault::None << false;
        QTest::newRow("status 500") << Answer::NewToken << Fault::Fail500 << false;
        QTest::newRow("broken JSON") << Answer::NewToken << Fault::BrokenJson << false;
        QTest::newRow("not an object") << Answer::NewToken << Fault::NotObject << false;
        QTest::newRow("empty body") << Answer::NewToken << Fault::EmptyBody << false;
        QTest::newRow("dropped connection") << Answer::NewToken << Fault::Drop << false;
    }

    void tokenCheck()
    {
        QFETCH(Answer, answer);
        QFETCH(Fault, fault);
        QFETCH(bool, valid);
        service.account().setRefreshAnswer(answer);
        service.setFault(refreshPath, fault);
        // Has to be read before the check, because isTokenValid() replaces the login token when
        // the service hands out a new one.
        const QString before = loginToken();
        TokenKeeper keeper;
        QCOMPARE(keeper.isTokenValid(), valid);
        // The expected result is used twice: the login token changes exactly when the check
        // succeeds, so a failed check must leave the old one in place.
        QCOMPARE(loginToken() != before, valid);
        if (valid)
            QCOMPARE(loginToken(), service.validToken());
        const ServiceRequest request = service.requests(refreshPath).first();
        QCOMPARE(request.query.queryItemValue(QStringLiteral("token")), before);
    }

    void noTokenNoRequest()
    {
        // Overrides the token that init() has just set.
        setLoginToken(QString());
        TokenKeeper keeper;
        QVERIFY(!keeper.isTokenValid());
        QVERIFY(service.requests(refreshPath).isEmpty());
    }

    void twelveFailedCyclesThenASuccessStartAgain()
    {
        TokenKeeper keeper;
        int ended = 0;
        keeper.setEndHook([&ended] { ++ended; });
        keeper.setInterval(10);
        // The count limits the fault to the requests that the tolerated cycles use up, so the
        // first attempt of the cycle after them succeeds.
        service.setFault(refreshPath, Fault::Fail500,
                         TokenKeeper::toleratedFailedCycles * TokenKeeper::attemptsPerCycle);
        // The spy is connected before the lambda, and Qt calls slots in the order of their
        // connection, so the spy already holds the current signal when the lambda reads its size.
        QSignalSpy cycles(&keeper, &TokenKeeper::cycleFinished);
        connect(&keeper, &TokenKeeper::cycleFinished, this, [&] {
            if (cycles.size() == TokenKeeper::toleratedFailedCycles + 1)
                keeper.setInterval(60000); // no further cycle while the outcome is read
        });
        keeper.startRefreshing();
        QTRY_COMPARE_WITH_TIMEOUT(cycles.size(), TokenKeeper::toleratedFailedCycles + 1, 30000);
        QCOMPARE(cycles.last().first().toBool(), true);
        // The success clears the count, so the next failure would count as the first again.
        QCOMPARE(keeper.failedRefreshCycles(), 0);
        QCOMPARE(ended, 0);
        QCOMPARE(loginToken(), service.validToken());
    }

    void thirteenthFailedCycleEndsOnce()
    {
        TokenKeeper keeper;
        int ended = 0;
        keeper.setEndHook([&ended] { ++ended; });
        keeper.setInterval(10);
        service.setFault(refreshPath, Fault::Fail500);
        const QString before = loginToken();
        keeper.startRefreshing();
        QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 30000);
        QVERIFY(!keeper.isRefreshing()); // nothing can run a further cycle
        // The count keeps the failure that caused the end: with twelve cycles tolerated it stands
        // at 13, and the requests come to 13 times the attempts per cycle.
        QCOMPARE(keeper.failedRefreshCycles(), TokenKeeper::toleratedFailedCycles + 1);
        QCOMPARE(loginToken(), before);
        QCOMPARE(service.requests(refreshPath).size(),
                 (TokenKeeper::toleratedFailedCycles + 1) * TokenKeeper::attemptsPerCycle);
        // The message names the token in masked form; in full it would fail cleanup().
        QVERIFY(logcapture::lines().contains(maskSecret(before) + QStringLiteral("无效, 请重新登录")));
    }

    void anEmptyTokenFailsWithoutRequests()
    {
        setLoginToken(QString());
        TokenKeeper keeper;
        keeper.setEndHook([] {});
        keeper.setInterval(10);
        QSignalSpy cycles(&keeper, &TokenKeeper::cycleFinished);
        keeper.startRefreshing();
        // Two finished cycles show that the refreshing goes on after a failure. The long interval
        // set next keeps more cycles from running while the results are read.
        QTRY_VERIFY_WITH_TIMEOUT(cycles.size() >= 2, 10000);
        keeper.setInterval(60000);
        QCOMPARE(cycles.first().first().toBool(), false);
        QVERIFY(service.requests(refreshPath).isEmpty());
    }

    // A second capture half-way through an interval neither adds a timer nor moves the refreshes closer.
    void twoCapturesRefreshOncePerInterval()
    {
        constexpr int intervalMs = 400;
        TokenKeeper keeper;
        keeper.setInterval(intervalMs);
        QSignalSpy cycles(&keeper, &TokenKeeper::cycleFinished);
        QList<qint64> finishedAt;
        QElapsedTimer clock;
        connect(&keeper, &TokenKeeper::cycleFinished, this, [&] { finishedAt << clock.elapsed(); });
        clock.start();
        keeper.startRefreshing();
        // Fires at 200 ms, half an interval after the first call. With the keeper as context
        // object, the lambda is not called once the keeper is gone.
        QTimer::singleShot(intervalMs / 2, &keeper, [&keeper] { keeper.startRefreshing(); });
        QTRY_COMPARE_WITH_TIMEOUT(cycles.size(), 4, 10000);
        keeper.setInterval(60000);
        // Over the whole run: one request's time can shorten the gap after it, a second refresher would halve it.
        const qint64 span = finishedAt.last() - finishedAt.first();
        // Four cycles have three gaps, so the limit is 3 * 400 * 3 / 4 = 900 ms. Undisturbed gaps
        // add up to about 1200 ms, halved ones to about 600 ms.
        QVERIFY2(span > (finishedAt.size() - 1) * intervalMs * 3 / 4, qPrintable(QString::number(span)));
        // Four cycles and four requests: a second refresher with requests of its own would show up
        // as a higher number.
        QCOMPARE(service.requests(refreshPath).size(), 4);
    }
};

QTEST_GUILESS_MAIN(TestTokenKeeper)
#include "tst_tokenkeeper.moc"
