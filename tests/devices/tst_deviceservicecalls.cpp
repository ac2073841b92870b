/*
 * Exercises the client's device service calls (parsing a connection reply, fetching connection
 * details, reporting a screen cast) against a local test service. initTestCase starts that service
 * once, points the process-wide origin and login token at it, and registers one phone with its
 * device. The tests share this service, the device id and the global user info, so whatever one
 * test sets stays in place for the next unless that test sets it again.
 */
#include "deviceservicecalls.h"
#include "globals.h"
#include "httpapiclient.h"
#include "phonefarm.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QGuiApplication>
#include <QtTest>

class TestDeviceServiceCalls : public QObject {
    Q_OBJECT
    TestService service;
    QString deviceId;

    // Replaces the whole user info, so fields other than UUID fall back to their defaults.
    void setUuid(const QString& uuid)
    {
        UserInfo info;
        info.UUID = uuid;
        setUserInfo(info);
    }

    QString serverToken() { return service.devices().serverToken(deviceId); }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        QCOMPARE(service.phones().addPhone(QStringLiteral("VM000001"), QSize(360, 640), 10), QStringLiteral("VM000001"));
        // Uses the code of the phone added just above, which lets the fetch test compare its
        // result with that phone's own connection string.
        deviceId = service.devices().addPhoneDevice(QStringLiteral("VM000001"), QStringLiteral("one"), 1);
        QVERIFY(!deviceId.isEmpty());
    }

    void connectionFromReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("connection");
        // Order of the parts: instance code, IP, port, session id, whatever order the reply has
        // them in.
        const QString expected = QStringLiteral("VM1,10.0.0.5,9000,S1");
        QTest::newRow("port last")
            << R"({"message":"","data":{"sessionId":"S1","instanceCode":"VM1","controlIp":"10.0.0.5","controlPort":9000}})"
            << expected;
        QTest::newRow("port first")
            << R"({"data":{"controlPort":9000,"controlIp":"10.0.0.5","sessionId":"S1","instanceCode":"VM1"},"message":""})"
            << expected;
        QTest::newRow("port as text")
            << R"({"data":{"controlPort":"9000","controlIp":"10.0.0.5","sessionId":"S1","instanceCode":"VM1"}})" << expected;
        // The text around the fields makes this invalid JSON, yet the values must still be found.
        QTest::newRow("not JSON, markers")
            << R"(x "sessionId":"S1","instanceCode":"VM1","controlIp":"10.0.0.5","controlPort":9000} y)" << expected;
        // controlIp is absent. One missing value must empty the whole result, not leave a partial
        // string.
        QTest::newRow("value missing")
            << R"({"data":{"sessionId":"S1","instanceCode":"VM1","controlPort":9000}})" << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void connectionFromReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, connection);
        // The leading :: is needed: this slot has the same name and would hide the free function.
        QCOMPARE(::connectionFromReply(reply), connection);
    }

    void fetchesTheConnectionOfThePhone()
    {
        setUuid(QStringLiteral("u-1001"));
        QString text;
        QCOMPARE(fetchVendorConnectInfo(serverToken(), text), ConnectInfoResult::Ok);
        QCOMPARE(text, service.phones().phone(QStringLiteral("VM000001")).connectionString());
    }

    void unknownTokenFails()
    {
        // With a UUID set, the result cannot be NoUserUuid, so the bad token alone decides it.
        setUuid(QStringLiteral("u-1001"));
        QString text;
        QCOMPARE(fetchVendorConnectInfo(QStringLiteral("no-such-token"), text), ConnectInfoResult::Failed);
        QVERIFY(text.isEmpty());
    }

    void missingUserUuidIsNotAFailure()
    {
        setUuid(QString());
        // Earlier tests may have called this path already, so the count is compared with its value
        // before the call. An equal count proves that no request was sent.
        const int before = service.requests(QStringLiteral("/api/davezaziv/getPhoneConnectInfo")).size();
        QString text;
        QCOMPARE(fetchVendorConnectInfo(serverToken(), text), ConnectInfoResult::NoUserUuid);
        QCOMPARE(service.requests(QStringLiteral("/api/davezaziv/getPhoneConnectInfo")).size(), before);
    }

    void partnerCredentialGetsTheTestConnection()
    {
        QString text;
        QCOMPARE(fetchVendorConnectInfo(partnerCredential(), text), ConnectInfoResult::Ok);
        QCOMPARE(text, vendorTestConnection());
    }

    void screenCastReport_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<bool>("first");
        QTest::addColumn<QString>("message");
        QTest::newRow("may reconnect") << false << true << QStringLiteral("可以重连");
        QTest::newRow("cast elsewhere, reconnect") << true << false << QStringLiteral("设备正在投屏");
    }

    void screenCastReport()
    {
        QFETCH(bool, elsewhere);
        QFETCH(bool, first);
        QFETCH(QString, message);
        // Set for each row, because the service keeps the flag between rows.
        service.devices().setCastElsewhere(deviceId, elsewhere);
        QString answer;
        // True is expected in both rows: being told that the device is cast elsewhere is still a
        // completed call, and only the answer text tells the two apart.
        QVERIFY(requestDeviceScreenCast(HttpApiClient::instance(), deviceId, answer, first));
        QCOMPARE(answer, message);
        const ServiceRequest sent = service.requests(QStringLiteral("/api/user/v2/DeviceScreenCast")).last();
        // The first flag travels as type: true is sent as 1, false as 2.
        QCOMPARE(sent.field(QStringLiteral("type")), first ? QStringLiteral("1") : QStringLiteral("2"));
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // the simulated phones draw with QPainter
    TestDeviceServiceCalls test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_deviceservicecalls.moc"
