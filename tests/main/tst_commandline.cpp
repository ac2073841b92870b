// The client started with a login token: other local users must not read the token from its command line.

#include "testservice.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
    TestService service;

private slots:
    void initTestCase() { QVERIFY(service.start()); }

    void tokenLeavesTheCommandLine()
    {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("ORVANTA_BASE_URL"), service.baseUrl());
        QProcess client;
        client.setProcessEnvironment(environment);
        client.setWorkingDirectory(home.path());
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString token = service.validToken();
        client.start(QStringLiteral(CLIENT_PATH), {token});
        QVERIFY(client.waitForStarted());

        // Read while the client runs (a gone process shows an empty command line): its program, no token.
        const QByteArray program = QFile::encodeName(QStringLiteral(CLIENT_PATH));
        QTRY_VERIFY_WITH_TIMEOUT(commandLine(client.processId()).startsWith(program)
                                     && !commandLine(client.processId()).contains(token.toUtf8()),
                                 20000);
        QCOMPARE(client.state(), QProcess::Running);
        client.kill();
        client.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
