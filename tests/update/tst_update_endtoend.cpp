// A whole update with real processes in a throw-away application folder: the service announces a newer
// version and publishes its release; the client started there with a token starts the updater and ends; the
// updater installs the release over the folder.

#include "defaultroutes.h"
#include "releaseroutes.h"
#include "testservice.h"
#include "updaterrun.h"
#include "visualcheck.h"

namespace {

const QString clientName = QStringLiteral("Orvanta云手机");
const QByteArray newClient = "the new client";
const QByteArray marker = "installed by the update";

// The updater's window while it is on screen ("在线更新").
bool updaterWindowShown()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("在线更新")});
    return search.waitForFinished(20000) && !search.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

class TestUpdateEndToEnd : public QObject {
    Q_OBJECT
    TestService service;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed to see the updater's window");
        const QByteArray release =
            makeRelease({{QStringLiteral("Vexa云手机"), newClient}, {QStringLiteral("marker.txt"), marker}});
        if (release.isEmpty())
            QSKIP("Debian's 7zz is needed to make release archives");
        service.publishRelease(release);
        QVERIFY(service.start());
    }

    void theClientStartsTheUpdaterWhichInstallsTheRelease()
    {
        // Slow enough to see the updater's window while it downloads.
        service.announceVersion(QStringLiteral("30300"), service.tlsBaseUrl() + ReleaseRoutes::slow);
        UpdaterRun folder;
        folder.copyProgram(QStringLiteral(CLIENT_PATH), clientName);
        const QString sheet = QFileInfo(QStringLiteral(CLIENT_PATH)).absolutePath() + QStringLiteral("/resource/main/main.qss");
        QVERIFY(QDir().mkpath(folder.path(QStringLiteral("resource/main"))));
        QVERIFY(QFile::copy(sheet, folder.path(QStringLiteral("resource/main/main.qss"))));
        QTemporaryDir home;

        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("ORVANTA_BASE_URL"), service.tlsBaseUrl());
        environment.insert(QStringLiteral("ORVANTA_CA_FILE"), service.caFile());
        environment.insert(QStringLiteral("ORVANTA_MAKER_URL"), service.tlsBaseUrl());
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        client.setProcessEnvironment(environment);
        client.setWorkingDirectory(folder.appDir());
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(folder.path(clientName), {service.validToken()});
        QVERIFY(client.waitForStarted());
        QVERIFY(client.waitForFinished(60000));
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(updaterWindowShown(), 30000);
        visualcheck::keepScreen(QStringLiteral("update-endtoend-updater-window"));

        const auto installed = [&] {
            return filetree::readFile(folder.path(clientName)) == newClient
                && filetree::readFile(folder.path(QStringLiteral("marker.txt"))) == marker
                && !QFile::exists(folder.path(QStringLiteral("tmp")))
                && !QFile::exists(folder.path(QStringLiteral("1.rar")));
        };
        QTRY_VERIFY_WITH_TIMEOUT(installed(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!updaterWindowShown(), 30000); // it quit
        QCOMPARE(service.requests(ReleaseRoutes::slow).size(), 1);
    }
};

QTEST_MAIN(TestUpdateEndToEnd)
#include "tst_update_endtoend.moc"
