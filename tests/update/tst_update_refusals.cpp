// Releases and command lines the updater must refuse: each ends in its failure text and leaves the
// installation as it was.

#include "faultlog.h"
#include "fileoverride.h"
#include "releaseroutes.h"
#include "testservice.h"
#include "updaterrun.h"

namespace {

// Written into the installation before a run and compared with run.installation() after it. It
// names none of update, 7z, 1.rar or tmp, since that listing leaves those out and the comparison
// could then never match.
const FileTree installed{
    {QStringLiteral("Orvanta云手机"), "installed client"},
    {QStringLiteral("data/config.txt"), "installed config"},
};

// Shares data/config.txt with `installed` but with other contents, and adds a file of its own, so
// even a partly installed release shows up as a difference.
const FileTree goodFiles{
    {QStringLiteral("Vexa云手机"), "new client"},
    {QStringLiteral("data/config.txt"), "new config"},
};

const QString downloadFailed = QStringLiteral("下载文件失败！");
const QString loop = QStringLiteral("/release/loop.rar"); // redirects to itself
const QString unpackFailed = QStringLiteral("解压文件失败！");

// A release whose good files come with one hostile entry; an absolute one or a link aims at `place`/outside,
// a folder that is gone again once the release is packed, so whatever an update makes there escaped.
QByteArray hostileRelease(const QString& kind, const QString& place)
{
    // The release sits one level down because make7z writes its archive to root/../archive.7z and
    // the "dotdot" entry points to root/../outside: both stay inside this folder, which is removed
    // on return.
    QTemporaryDir stage;
    const QString root = stage.path() + QStringLiteral("/release");
    writeTree(root, goodFiles);
    // Must exist before packing: the absolute entry names this file, and the link is given its
    // folder as target.
    writeTree(place, {{QStringLiteral("outside/evil.txt"), "evil"}});
    // Taken before any hostile entry exists, so it holds just "Vexa云手机" and "data"; each branch
    // has to add its own entry by name.
    QStringList items = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList options;
    if (kind == QLatin1String("dotdot")) {
        // Keeps the path as it is given; without this switch 7zz stores a shortened one and the
        // "../" would never reach the updater.
        options << QStringLiteral("-spf");
        // Lands beside "tmp" in the installation, which the comparison of the installation sees.
        writeTree(stage.path(), {{QStringLiteral("outside/evil.txt"), "evil"}});
        items << QStringLiteral("../outside/evil.txt");
    } else if (kind == QLatin1String("absolute")) {
        options << QStringLiteral("-spf");
        items << place + QStringLiteral("/outside/evil.txt");
    } else if (kind == QLatin1String("link")) {
        // Stores the link itself. Without it 7zz would follow the link and pack the folder's
        // contents as ordinary files.
        options << QStringLiteral("-snl");
        QFile::link(place + QStringLiteral("/outside"), root + QStringLiteral("/plugins"));
        items << QStringLiteral("plugins");
    } else if (kind == QLatin1String("empty")) {
        // The root is made again at once because 7zz runs in it. The archive then has bytes, and
        // so passes the check for a failed packing, yet holds one folder and no file.
        QDir(root).removeRecursively();
        QDir().mkpath(root + QStringLiteral("/nothing"));
        items = QStringList{QStringLiteral("nothing")};
    }
    const QByteArray archive = make7z(root, options, items);
    QDir(place + QStringLiteral("/outside")).removeRecursively();
    return archive;
}

} // namespace

class TestUpdateRefusals : public QObject {
    Q_OBJECT
    TestService service;
    // Holds the 1.rar of the "file address" row and is the `place` given to hostileRelease, so an
    // escaped entry would appear as "outside" in here.
    QTemporaryDir files;
    QByteArray goodRelease;

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        // Has to precede the first UpdaterRun: its default ORVANTA_UPDATE_HOSTS is read from this
        // origin when the object is made, and would otherwise be empty.
        UpdaterRun::serviceOrigin = service.tlsBaseUrl();
        goodRelease = makeRelease(goodFiles);
        // makeRelease gives empty bytes when packing fails. Skipping in initTestCase skips every
        // test of the class, including those that need no archive.
        if (goodRelease.isEmpty())
            QSKIP("Debian's 7zz is needed to make release archives");
        // An absolute address, captured by value because the route's handler is called long after
        // this method has returned.
        const QString again = service.tlsBaseUrl() + loop;
        service.setRoute("GET", loop, [again](const ServiceRequest&) { return ServiceReply::redirect(again); });
        // A complete release under a local path, so the "file address" row cannot fail merely
        // because the file is absent or damaged.
        QFile onDisk(files.path() + QStringLiteral("/1.rar"));
        QVERIFY(onDisk.open(QIODevice::WriteOnly));
        onDisk.write(goodRelease);
    }

    void refusedUpdates_data()
    {
        QTest::addColumn<QString>("url"); // a route of the TLS origin, or a whole address
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<QString>("failure");

        const QString complete = ReleaseRoutes::complete;
        QTest::newRow("plain http") << service.baseUrl() + complete << goodRelease << downloadFailed;
        QTest::newRow("file address") << QUrl::fromLocalFile(files.path() + QStringLiteral("/1.rar")).toString()
                                      << goodRelease << downloadFailed;
        QTest::newRow("redirect on the same origin") << ReleaseRoutes::redirect << goodRelease << downloadFailed;
        QTest::newRow("redirect to another host") << ReleaseRoutes::redirectOtherHost << goodRelease << downloadFailed;
        QTest::newRow("redirect to another port") << ReleaseRoutes::redirectOtherPort << goodRelease << downloadFailed;
        QTest::newRow("redirect to http") << ReleaseRoutes::redirectHttp << goodRelease << downloadFailed;
        QTest::newRow("redirect loop") << loop << goodRelease << downloadFailed;
        QTest::newRow("error page") << ReleaseRoutes::missing << goodRelease << downloadFailed;
        QTest::newRow("stalled body") << ReleaseRoutes::stalled << goodRelease << downloadFailed;
        QTest::newRow("cut transfer") << ReleaseRoutes::truncated << goodRelease << downloadFailed;
        // The transfer itself is whole here, so the failure moves on to unpacking: a 7z archive
        // keeps its index at the end, and of 400 bytes only the first 200 would be served.
        QTest::newRow("truncated archive") << complete << goodRelease.left(goodRelease.size() / 2) << unpackFailed;
        QTest::newRow("../ entry") << complete << hostileRelease(QStringLiteral("dotdot"), files.path()) << unpackFailed;
        QTest::newRow("absolute path") << complete << hostileRelease(QStringLiteral("absolute"), files.path()) << unpackFailed;
        QTest::newRow("link to a folder outside") << complete << hostileRelease(QStringLiteral("link"), files.path()) << unpackFailed;
        QTest::newRow("no files") << complete << hostileRelease(QStringLiteral("empty"), files.path()) << unpackFailed;
        QTest::newRow("no archiver") << complete << goodRelease << QStringLiteral("7z 不存在！");
    }

    void refusedUpdates()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, archive);
        QFETCH(QString, failure);
        // Empty bytes mean that packing failed; the update would then be refused for that reason
        // and the row would pass without testing its case.
        QVERIFY(!archive.isEmpty());
        service.publishRelease(archive);
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        // True just for the "no archiver" row, whose expected text starts with "7z". The
        // UpdaterRun constructor has already copied the archiver in, so it is taken out before the
        // start.
        if (failure.startsWith(QLatin1String("7z")))
            QFile::remove(run.path(QStringLiteral("7z")));
        const QString address = url.startsWith(QLatin1Char('/')) ? service.tlsBaseUrl() + url : url;
        // The service and its counts are shared by all rows, so only the difference across this
        // run means anything.
        const int downloads = ReleaseRoutes::downloads(service, ReleaseRoutes::complete); // on any host and port
        run.start({address, QStringLiteral("30254"), QStringLiteral("30300"), QStringLiteral("0"),
                   QStringLiteral("Orvanta云手机")},
                  service.caFile());
        QVERIFY2(run.waitForOutput(QStringLiteral("Update failed: ") + failure), qPrintable(run.log));
        // ends() also demands a normal exit, so a crash after the failure text does not count as a
        // refusal.
        QVERIFY2(run.ends(1), qPrintable(run.log));
        QCOMPARE(run.installation(), installed);
        QVERIFY(!QFile::exists(files.path() + QStringLiteral("/outside")));
        // Rows that ask for the complete route itself are meant to download and fail later. "plain
        // http" is still checked, as its url is a whole address and differs from the bare route.
        if (url != ReleaseRoutes::complete)
            QCOMPARE(ReleaseRoutes::downloads(service, ReleaseRoutes::complete), downloads);
    }

    // An installation the update cannot write is named as such before anything is downloaded, never as a failed
    // download: a disk mounted read-only (the tests' preloaded library plays it), a folder the user may not write.
    void unwritableInstallationIsNamed_data()
    {
        QTest::addColumn<bool>("disk"); // else the folder
        QTest::addColumn<QString>("box");
        QTest::newRow("a read-only disk")
            << true << QStringLiteral("无法写入安装目录（磁盘只能读取，不能写入），更新未安装，原有文件均未改动。请将程序安装到可以写入的磁盘上。");
        QTest::newRow("a folder the user may not write")
            << false << QStringLiteral("无法写入安装目录（权限不足），更新未安装，原有文件均未改动。请确认当前用户可以写入安装目录后重试。");
    }

    void unwritableInstallationIsNamed()
    {
        QFETCH(bool, disk);
        QFETCH(QString, box);
        service.publishRelease(goodRelease);
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        if (disk) {
            run.extraEnvironment.insert(faultlog::preloaded(QStringLiteral(FAULT_LIBRARY), run.appDir(), QStringLiteral("update")));
            run.extraEnvironment.insert(QStringLiteral("ORVANTA_FAULT_READ_ONLY"), QStringLiteral("1"));
        } else {
            // Permission bits do not hold back root, so in this row the updater is started through
            // a command instead of directly.
            run.runner = ownerOnlyRunner();
            // Leaves the folder readable and enterable, but nothing in it can be created, renamed
            // or removed. It comes after writeTree and the program copies, which need to write
            // there.
            QVERIFY(QFile::setPermissions(run.appDir(), QFile::ReadOwner | QFile::ExeOwner));
        }
        const int downloads = ReleaseRoutes::downloads(service, ReleaseRoutes::complete);
        run.start({service.tlsBaseUrl() + ReleaseRoutes::complete, QStringLiteral("30254"), QStringLiteral("30300"),
                   QStringLiteral("0"), QStringLiteral("Orvanta云手机")},
                  service.caFile());
        // Kept rather than verified at once: a failing QVERIFY returns from the method, the write
        // permission would not be restored, and the temporary folder could not be cleaned up.
        const bool ended = run.ends(1);
        QVERIFY(QFile::setPermissions(run.appDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY2(ended, qPrintable(run.log));
        // The line break at the end makes sure that the message stops there, with nothing appended
        // to it.
        QVERIFY2(run.log.contains(QStringLiteral("Update failed: ") + box + QLatin1Char('\n')), qPrintable(run.log));
        QCOMPARE(ReleaseRoutes::downloads(service, ReleaseRoutes::complete), downloads);
        QCOMPARE(run.installation(), installed);
    }

    // The archive only from a host and port the client handed over: elsewhere it is not even asked for.
    void archiveHostNamedByTheClient_data()
    {
        QTest::addColumn<QString>("hosts"); // ORVANTA_UPDATE_HOSTS, "{port}" the TLS port; "unset": not given at all
        QTest::addColumn<QString>("host");  // of the archive address, on the TLS port
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the service's host and port") << "127.0.0.1:{port}" << "127.0.0.1" << true;
        // The list says "LocalHost" and the address "localhost", so this row also requires that
        // host names match whatever their case.
        QTest::newRow("a host besides, named") << "127.0.0.1:{port},LocalHost:{port}" << "localhost" << true;
        QTest::newRow("a host not named") << "127.0.0.1:{port}" << "localhost" << false;
        QTest::newRow("the host named on another port") << "127.0.0.1:1" << "127.0.0.1" << false;
        QTest::newRow("the host named without a port: 443") << "127.0.0.1" << "127.0.0.1" << false;
        QTest::newRow("no hosts handed over") << "unset" << "127.0.0.1" << false;
        QTest::newRow("an empty list") << "" << "127.0.0.1" << false;
    }

    void archiveHostNamedByTheClient()
    {
        QFETCH(QString, hosts);
        QFETCH(QString, host);
        QFETCH(bool, accepted);
        service.publishRelease(goodRelease);
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        hosts.replace(QStringLiteral("{port}"), QString::number(QUrl(service.tlsBaseUrl()).port()));
        // UpdaterRun fills this variable by default, so leaving it alone would hand over the
        // service's own host. An empty list is a case of its own: the variable is set, but to
        // nothing.
        if (hosts == QLatin1String("unset"))
            run.extraEnvironment.remove(QStringLiteral("ORVANTA_UPDATE_HOSTS"));
        else
            run.extraEnvironment.insert(QStringLiteral("ORVANTA_UPDATE_HOSTS"), hosts);
        QUrl address(service.tlsBaseUrl() + ReleaseRoutes::complete);
        // Changes the host alone; port and path stay, so the request would reach the same service
        // if it were made.
        address.setHost(host);
        const int downloads = ReleaseRoutes::downloads(service, ReleaseRoutes::complete);
        const int asked = service.requests(ReleaseRoutes::complete).size(); // its length too
        run.start({address.toString(), QStringLiteral("30254"), QStringLiteral("30300"), QStringLiteral("0")},
                  service.caFile());
        if (accepted) {
            QVERIFY2(run.finish(), qPrintable(run.log));
            QCOMPARE(ReleaseRoutes::downloads(service, ReleaseRoutes::complete), downloads + 1);
            return;
        }
        QVERIFY2(run.waitForOutput(QStringLiteral("Update failed: ") + downloadFailed), qPrintable(run.log));
        QVERIFY2(run.ends(1), qPrintable(run.log));
        QCOMPARE(run.installation(), installed);
        QCOMPARE(service.requests(ReleaseRoutes::complete).size(), asked);
    }

    void wrongArgumentCountTouchesNothing_data()
    {
        // Three is one too few and six one too many: the other tests start the updater with four
        // or five arguments.
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("three") << 3;
        QTest::newRow("six") << 6;
    }

    void wrongArgumentCountTouchesNothing()
    {
        QFETCH(int, count);
        UpdaterRun run;
        writeTree(run.appDir(), installed);
        const QStringList all{service.tlsBaseUrl() + ReleaseRoutes::complete, QStringLiteral("30254"),
                              QStringLiteral("30300"), QStringLiteral("0"), QStringLiteral("Orvanta云手机"),
                              QStringLiteral("extra")};
        const int downloads = ReleaseRoutes::downloads(service, ReleaseRoutes::complete);
        run.start(all.mid(0, count), service.caFile());
        // Status 2 tells a wrong command line from a refused update, which ends with 1.
        QVERIFY2(run.ends(2), qPrintable(run.log));
        QVERIFY2(run.log.contains(QLatin1String("Invalid number of arguments")), qPrintable(run.log));
        QCOMPARE(run.installation(), installed);
        QCOMPARE(ReleaseRoutes::downloads(service, ReleaseRoutes::complete), downloads);
    }
};

QTEST_GUILESS_MAIN(TestUpdateRefusals)
#include "tst_update_refusals.moc"
