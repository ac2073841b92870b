// Where a release archive may come from: the allowed hosts as the client collects them, and the rule both the
// client and the updater apply to an archive address.

#include "globals.h"
#include "updatehosts.h"

#include <QTemporaryDir>
#include <QtTest>

class TestUpdateHosts : public QObject {
    Q_OBJECT

private slots:
    void archiveAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("hosts"); // comma-separated, as handed to the updater
        QTest::addColumn<bool>("allowed");
        const QString service = QStringLiteral("updates.orvanta.test:8443");
        QTest::newRow("the host on its port") << "https://updates.orvanta.test:8443/release/1.rar" << service << true;
        QTest::newRow("other letter case") << "https://Updates.ORVANTA.test:8443/1.rar" << service << true;
        QTest::newRow("entry in other letter case") << "https://updates.orvanta.test:8443/1.rar"
                                                    << "UPDATES.orvanta.TEST:8443" << true;
        QTest::newRow("a prefix") << "https://evil-updates.orvanta.test:8443/1.rar" << service << false;
        QTest::newRow("a suffix") << "https://updates.orvanta.test.evil.test:8443/1.rar" << service << false;
        QTest::newRow("a parent domain") << "https://orvanta.test:8443/1.rar" << service << false;
        QTest::newRow("the host as user info") << "https://updates.orvanta.test:8443@evil.test:8443/1.rar" << service
                                               << false;
        QTest::newRow("user info before the host") << "https://user@updates.orvanta.test:8443/1.rar" << service << true;
        QTest::newRow("another port") << "https://updates.orvanta.test:8444/1.rar" << service << false;
        QTest::newRow("no port: 443") << "https://updates.orvanta.test/1.rar" << service << false;
        QTest::newRow("entry without a port, address on 443") << "https://mirror.orvanta.test:443/1.rar"
                                                                << "mirror.orvanta.test" << true;
        QTest::newRow("entry without a port, address without") << "https://mirror.orvanta.test/1.rar"
                                                                 << "mirror.orvanta.test" << true;
        QTest::newRow("entry without a port, another port") << "https://mirror.orvanta.test:8443/1.rar"
                                                              << "mirror.orvanta.test" << false;
        QTest::newRow("second entry") << "https://mirror.orvanta.test/1.rar" << service + ",mirror.orvanta.test" << true;
        QTest::newRow("http") << "http://updates.orvanta.test:8443/1.rar" << service << false;
        QTest::newRow("empty host") << "https://:8443/1.rar" << service << false;
        QTest::newRow("no address") << "" << service << false;
        QTest::newRow("no entries") << "https://updates.orvanta.test:8443/1.rar" << "" << false;
        QTest::newRow("an entry with a path") << "https://updates.orvanta.test:8443/1.rar"
                                              << "updates.orvanta.test:8443/release" << false;
        QTest::newRow("IPv6 on its port") << "https://[::1]:8443/1.rar" << "[::1]:8443" << true;
        QTest::newRow("IPv6, another port") << "https://[::1]:8444/1.rar" << "[::1]:8443" << false;
    }

    void archiveAddress()
    {
        QFETCH(QString, address);
        QFETCH(QString, hosts);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedArchiveAddress(address, hosts.split(QLatin1Char(','), Qt::SkipEmptyParts)), allowed);
    }

    // The service's host with the port of its address, and the settings' entries as written.
    void allowedHostsOfTheClient_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("setting"); // "updateHosts" of "set.ini"; empty: none
        QTest::addColumn<QStringList>("hosts");
        QTest::newRow("service with a port") << "https://127.0.0.1:8443" << "" << QStringList{"127.0.0.1:8443"};
        QTest::newRow("service without a port") << "https://service.orvanta.test" << ""
                                                << QStringList{"service.orvanta.test"};
        QTest::newRow("settings' entries") << "https://127.0.0.1:8443" << " mirror.test , cdn.test:9443 ,"
                                           << QStringList{"127.0.0.1:8443", "mirror.test", "cdn.test:9443"};
    }

    void allowedHostsOfTheClient()
    {
        QFETCH(QString, origin);
        QFETCH(QString, setting);
        QFETCH(QStringList, hosts);
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(folder.path()));
        if (!setting.isEmpty()) {
            QFile ini(QStringLiteral("set.ini"));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[General]\nupdateHosts=" + setting.toUtf8() + "\n");
        }
        setServiceOrigin(origin);
        const QStringList found = allowedUpdateHosts();
        QVERIFY(QDir::setCurrent(before));
        QCOMPARE(found, hosts);
        for (const QString& host : hosts)
            QVERIFY(isAllowedArchiveAddress(QStringLiteral("https://") + host + QStringLiteral("/1.rar"), found));
    }
};

QTEST_GUILESS_MAIN(TestUpdateHosts)
#include "tst_updatehosts.moc"
