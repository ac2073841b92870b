// How soon the client program ends once its exit is confirmed with four phones streaming. Each run starts the
// client as a user does, signed in by token with "showMax" on, in a home folder of its own, against an in-process
// test service (its simulated phones run here, not in the client); ticks every phone's row, waits until every
// phone streams, and closes it through the title bar's close button and "确定" in the exit dialog, as
// tst_startup does. Prints the time from the click on "确定" (from the start of the xdotool that sends it) to
// the process's end of each run, and the minimum, median and maximum. Target: under 2 s.
//
// Run under X11 or Xvfb with scripts/env.sh sourced, on a screen of any size and DPI (the places clicked grow
// with the client's layout): bench_exit [runs]   (5 by default)

#include "benchmeasure.h"
#include "clientdriver.h"
#include "testservice.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int phoneCount = 4;
constexpr double targetMs = 2000;
// Many times any end seen: only a client that hangs takes this long.
constexpr int endLimitMs = 60000;
constexpr int disconnectLimitMs = 10000;

// Ends the benchmark; a client still running goes first.
[[noreturn]] void fail(QProcess& client, const QString& what)
{
    client.kill();
    client.waitForFinished();
    benchmeasure::fail(qPrintable(what));
}

bool phonesFree(TestService& service, const QStringList& phones)
{
    return std::all_of(phones.cbegin(), phones.cend(),
                       [&service](const QString& phone) { return service.phones().connectionCount(phone) == 0; });
}

// One run: the ms from the confirmation of the exit to the client's end.
double timeOneExit(TestService& service, const QStringList& phones)
{
    QTemporaryDir home;
    if (!home.isValid())
        benchmeasure::fail("no home folder");
    clientdriver::showMaximised(home.path());
    QProcess client;
    client.setStandardOutputFile(QProcess::nullDevice());
    client.setStandardErrorFile(QProcess::nullDevice());
    if (!clientdriver::startClient(client, QStringLiteral(CLIENT_PATH), service, home.path(), {service.validToken()}))
        fail(client, QStringLiteral("the client did not start"));
    clientdriver::ExitDriver driver(service, client);
    if (!driver.streamPhones(phones) || !driver.openExitDialog())
        fail(client, driver.failure());
    // Started before the click is sent: the client may end before xdotool has.
    QElapsedTimer sinceConfirmed;
    sinceConfirmed.start();
    if (!driver.confirmExit())
        fail(client, driver.failure());
    if (!client.waitForFinished(endLimitMs))
        fail(client, QStringLiteral("the client did not end within a minute"));
    const double ms = sinceConfirmed.nsecsElapsed() / 1e6;
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
        benchmeasure::fail("the client did not end cleanly");
    // The next run starts with every phone free.
    if (!clientdriver::waitFor([&] { return phonesFree(service, phones); }, disconnectLimitMs))
        benchmeasure::fail("a phone kept its connection after the client's end");
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        benchmeasure::fail("xdotool and ImageMagick's import are needed to drive the client's windows");
    TestService service;
    if (!service.start())
        benchmeasure::fail("the test service did not start");
    const QStringList phones = clientdriver::addStreamingPhones(service, phoneCount);
    if (phones.size() != phoneCount)
        benchmeasure::fail("the phones did not start");

    std::vector<double> ms;
    for (int run = 1; run <= runs; ++run) {
        ms.push_back(timeOneExit(service, phones));
        std::printf("  run %d: %.1f ms\n", run, ms.back());
        std::fflush(stdout);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("client end after \"确定\" in the exit dialog, %d phones streaming, %d runs (target < %.0f ms)\n",
                phoneCount, runs, targetMs);
    std::printf("  min %7.1f ms   median %7.1f ms   max %7.1f ms\n", ms.front(), median, ms.back());
    return median < targetMs ? 0 : 2;
}
