/*
 * Tests a single device without a registry: the quality command it builds from the options, which
 * rows and groups it takes as a change, and how the stream's state shows in its flags. Two of its
 * methods are called by name through Qt's meta-object system. The working directory is a temporary
 * one for the whole run, because the options write their file there.
 */
#include "appoptions.h"
#include "devicephone.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using Device::DevicePhone;

class TestDevicePhone : public QObject {
    Q_OBJECT
    QTemporaryDir workDir;
    // Read while the test object is built, before initTestCase() changes the directory.
    QString startDir = QDir::currentPath();

    // The direct connection runs the method in place, which a return value needs. If no method of
    // that name is found the result stays empty and the comparison fails.
    static QString maxCmd(DevicePhone& dev)
    {
        QString command;
        QMetaObject::invokeMethod(&dev, "getMaxCmd", Qt::DirectConnection, Q_RETURN_ARG(QString, command));
        return command;
    }

private slots:
    // The options write "set.ini" in the working directory.
    void initTestCase() { QVERIFY(QDir::setCurrent(workDir.path())); }
    // Leaves the temporary directory before workDir removes it.
    void cleanupTestCase() { QDir::setCurrent(startDir); }

    // The same indexes mean different values in the two modes: size 2 is 1024 for a tile and 1280
    // under control, and rate 3 is 20 frames for a tile but 0 under control.
    void qualityCommand_data()
    {
        QTest::addColumn<bool>("control");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("command");
        QTest::newRow("tile") << false << 2 << 3 << "set:maxSize=1024,bit-rate=7000000,fps=20";
        QTest::newRow("tile, smallest") << false << 0 << 0 << "set:maxSize=256,bit-rate=2000000,fps=4";
        QTest::newRow("control, defaults") << true << 2 << 1 << "set:maxSize=1280,bit-rate=2560,fps=35";
        QTest::newRow("control, rate 3") << true << 2 << 3 << "set:maxSize=1280,bit-rate=2560,fps=0";
    }

    void qualityCommand()
    {
        QFETCH(bool, control);
        QFETCH(int, size);
        QFETCH(int, rate);
        QFETCH(QString, command);
        AppOptions& options = AppOptions::instance();
        (control ? options.cBox_main_p_cloud : options.cBox_min_p_cloud).set(size);
        (control ? options.cBox_main_f_cloud : options.cBox_min_f_cloud).set(rate);
        DevicePhone dev(QStringLiteral("D1"), DeviceTypeCloud, QStringLiteral("one"));
        QMetaObject::invokeMethod(&dev, "ControlChanged", Qt::DirectConnection, Q_ARG(bool, control));
        QCOMPARE(maxCmd(dev), command);
    }

    // The return value says whether the row counted as a change. New values in ID and CustomTypeID
    // alone do not, and the stored row keeps its 0; a new token does.
    void storedRowIgnoresIdsAndANewTokenEndsAFetchFailure()
    {
        DevicePhone dev(QStringLiteral("D1"), DeviceTypeCloud, QStringLiteral("one"));
        UpdateDevInfo row;
        row.DevicesID = QStringLiteral("D1");
        row.ServerToken = QStringLiteral("t1");
        QVERIFY(dev.updateDevInfo(row));
        row.CustomTypeID = 3;
        row.ID = 9;
        QVERIFY(!dev.updateDevInfo(row));
        QCOMPARE(dev.storedInfo().CustomTypeID, 0);
        row.ServerToken = QStringLiteral("t2");
        QVERIFY(dev.updateDevInfo(row));
    }

    // The first empty group is still a change for a new device; after that, setting the same value
    // again reports none.
    void emptyGroupIsNoGroup()
    {
        DevicePhone dev(QStringLiteral("D1"), DeviceTypeCloud, QStringLiteral("one"));
        QVERIFY(dev.setGroup(QString()));
        QCOMPARE(dev.getGroup(), QStringLiteral("----"));
        QVERIFY(!dev.setGroup(QString()));
        QVERIFY(dev.setGroup(QStringLiteral("g")));
        QVERIFY(!dev.setGroup(QStringLiteral("g")));
    }

    // There is no separate call for a started stream: setIsOffline(false) is what marks it as
    // running.
    void streamUpMarksStarted()
    {
        DevicePhone dev(QStringLiteral("D1"), DeviceTypeCloud, QStringLiteral("one"));
        dev.setIsOffline(true);
        QVERIFY(!dev.isScrcpyRunning());
        QVERIFY(dev.isOffline());
        dev.setIsOffline(false);
        QVERIFY(dev.isScrcpyRunning());
        QVERIFY(!dev.isOffline());
    }
};

QTEST_MAIN(TestDevicePhone)
#include "tst_devicephone.moc"
