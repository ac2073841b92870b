#pragma once
// The local test service in a process of its own, so nothing its simulated phones do is counted as the
// client's. Every wait is bounded: a benchmark that cannot start it stops with an error.

#include "benchmeasure.h"
#include "curltransfer.h"
#include "deviceservicecalls.h"
#include "formbody.h"
#include "globals.h"
#include "scanthread.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/prctl.h>

namespace benchservice {

// The service process of the run, ended by a failure too (it would outlive the benchmark otherwise).
inline QProcess*& runningService()
{
    static QProcess* process = nullptr;
    return process;
}

[[noreturn]] inline void fail(const char* what)
{
    if (QProcess* service = runningService())
        service->kill();
    benchmeasure::fail(what);
}

// Runs the event loop until `done`, looking every 5 ms; after `ms` the benchmark stops with `what`.
inline void waitUntil(const std::function<bool()>& done, int ms, const char* what)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            fail(what);
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// The service goes with the benchmark process even when that one crashes (a failed WebEngine start aborts it,
// past every failure path): a service left behind streams its phones and skews every later measurement.
class TiedProcess : public QProcess {
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

class ServiceProcess {
public:
    // Starts `orvanta-test-service --phones N --fps F` and reads its addresses and the phones it started.
    explicit ServiceProcess(int phones, int fps = 30)
    {
        process.setProgram(QStringLiteral(ORV_TEST_SERVICE_PATH));
        process.setArguments({QStringLiteral("--phones"), QString::number(phones), QStringLiteral("--fps"),
                              QString::number(fps)});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        runningService() = &process;
        if (!process.waitForStarted(10000))
            fail("the test service did not start");
        for (int started = 0; started < phones || baseUrl.isEmpty() || token.isEmpty();) {
            const QByteArray line = readLine(120000);
            if (line.startsWith("http "))
                baseUrl = QString::fromUtf8(line.mid(5));
            else if (line.startsWith("ca "))
                caFile = QString::fromUtf8(line.mid(3));
            else if (line.startsWith("region "))
                regionUrl = QString::fromUtf8(line.mid(7));
            else if (line.startsWith("token "))
                token = QString::fromUtf8(line.mid(6));
            else if (line.startsWith("phone ")) {
                ++started;
                phoneIds << QString::fromUtf8(line.split(' ').value(1));
            }
        }
    }

    ~ServiceProcess()
    {
        runningService() = nullptr;
        process.terminate();
        if (!process.waitForFinished(10000))
            process.kill();
    }

    // Signs in as the client does and returns the rows of the account's device list.
    QList<UpdateDevInfo> signInAndList(int expected)
    {
        setServiceOrigin(baseUrl);
        setLoginToken(token);
        UserInfo user;
        user.UUID = postForData(QStringLiteral("/api/user/GetInfo")).value(QStringLiteral("data")).toObject()
                        .value(QStringLiteral("UUID")).toString();
        if (user.UUID.isEmpty())
            fail("no user information");
        setUserInfo(user);
        CurlRequest request;
        request.url = BASE_URL + QStringLiteral("/api/user/GetDevicesList");
        request.postBody = tokenFormBody();
        request.maxBytes = 256LL * 1024 * 1024;
        QList<UpdateDevInfo> rows;
        if (!ScanThread::parseDeviceList(curlTransfer(request).body, rows) || rows.size() != expected)
            fail("the device list scan failed");
        return rows;
    }

    // Signs in as the client does and returns the connection strings of the account's phones, through the
    // device list and the connection calls.
    QStringList signInAndScan(int expected)
    {
        const QList<UpdateDevInfo> rows = signInAndList(expected);
        QStringList connections;
        for (const UpdateDevInfo& row : qAsConst(rows)) {
            QString connection;
            if (fetchVendorConnectInfo(row.ServerToken, connection) != ConnectInfoResult::Ok)
                fail("no connection data for a phone");
            connections << connection;
        }
        return connections;
    }

    // Frames the phones have sent so far.
    quint64 framesSent()
    {
        process.write("frames\n");
        for (;;) {
            const QByteArray line = readLine(10000);
            if (line.startsWith("frames "))
                return line.mid(7).toULongLong();
        }
    }

    // Arrival times (µs since the epoch) of the touches of `action` the phone logged, in order.
    QList<qint64> touchTimes(const QString& phoneId, int action)
    {
        process.write("journal " + phoneId.toUtf8() + " touch\n");
        QList<qint64> times;
        for (;;) {
            const QByteArray line = readLine(10000);
            if (line == "end")
                return times;
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "input" && words.value(2).toInt() == action)
                times << words.value(1).toLongLong();
        }
    }

    void clearJournal(const QString& phoneId)
    {
        process.write("clear " + phoneId.toUtf8() + "\n");
        while (readLine(10000) != "cleared") {
        }
    }

    QString baseUrl;
    QString caFile;    // the CA of the service's TLS port
    QString regionUrl; // the object-storage region host, on the TLS port
    QString token;
    QStringList phoneIds; // "VM000001", ... in the order of the device list's numbers

private:
    static QJsonObject postForData(const QString& path)
    {
        CurlRequest request;
        request.url = BASE_URL + path;
        request.postBody = tokenFormBody();
        return QJsonDocument::fromJson(curlTransfer(request).body).object();
    }

    QByteArray readLine(int ms)
    {
        const QDeadlineTimer deadline(ms);
        while (!process.canReadLine()) {
            if (process.state() != QProcess::Running || deadline.hasExpired())
                fail("no answer from the test service");
            process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        }
        return process.readLine().trimmed();
    }

    TiedProcess process;
};

} // namespace benchservice
