#include "devicestate.h"
#include "devicetype.h"
#include "pitemdata.h"
#include "updatedevinfo.h"

#include <QThread>
#include <QtTest>

// Receives the records by value from another thread, as the registry receives the scanner's reports.
class RecordSink : public QObject {
    Q_OBJECT
public:
    UpdateDevInfo info;
    DeviceState state = DeviceState(0);
    DeviceType type = DeviceType(0);
    QThread* deliveredOn = nullptr;

public slots:
    void take(UpdateDevInfo row, DeviceState rowState, DeviceType rowType)
    {
        info = row;
        state = rowState;
        type = rowType;
        deliveredOn = QThread::currentThread();
    }
};

class TestDeviceRecords : public QObject {
    Q_OBJECT

private slots:
    void registeredByName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("UpdateDevInfo") << QByteArray("UpdateDevInfo");
        QTest::newRow("DeviceState") << QByteArray("DeviceState");
        QTest::newRow("DeviceType") << QByteArray("DeviceType");
        QTest::newRow("PItemData") << QByteArray("PItemData");
    }

    void registeredByName()
    {
        QFETCH(QByteArray, name);
        const int id = QMetaType::type(name);
        QVERIFY(QMetaType::isRegistered(id));
        QCOMPARE(QByteArray(QMetaType::typeName(id)), name);
    }

    void crossThreadsByValueInQueuedCalls()
    {
        RecordSink sink;
        UpdateDevInfo row;
        row.ID = 41;
        row.DevicesID = QStringLiteral("VM0101");
        row.Name = QStringLiteral("云手机一号");
        row.group = QStringLiteral("工作");
        row.OrdinalNumber = 7;
        row.Status = DeviceExpiring | DeviceOffline;
        row.ExpirationTime = 1700000000;
        row.CustomTypeID = 5;

        QThread* scanner = QThread::create([&sink, row] {
            QMetaObject::invokeMethod(&sink, "take", Qt::QueuedConnection, Q_ARG(UpdateDevInfo, row),
                                      Q_ARG(DeviceState, DeviceMaintenance), Q_ARG(DeviceType, DeviceTypeCloud));
        });
        scanner->start();
        QVERIFY(scanner->wait(5000));
        delete scanner;

        QTRY_COMPARE(sink.deliveredOn, QThread::currentThread());
        QCOMPARE(sink.info.DevicesID, row.DevicesID);
        QCOMPARE(sink.info.Name, row.Name);
        QCOMPARE(sink.info.group, row.group);
        QCOMPARE(sink.info.Status, 9);
        QCOMPARE(sink.info.ExpirationTime, row.ExpirationTime);
        QCOMPARE(sink.info.CustomTypeID, 5);
        QCOMPARE(sink.state, DeviceMaintenance);
        QCOMPARE(sink.type, DeviceTypeCloud);
    }
};

QTEST_GUILESS_MAIN(TestDeviceRecords)
#include "tst_devicerecords.moc"
