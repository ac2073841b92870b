// The four group calls against the test service over TLS: success texts, refusals, a service that does not
// answer, percent-encoded bodies and the devices' group ids on the service.

#include "globals.h"
#include "groupcalls.h"
#include "serviceaccount.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QJsonObject>
#include <QtTest>

using Fault = TestService::Fault;

namespace {

const QString addRoute = QStringLiteral("/api/user/AddGroup");
const QString updateRoute = QStringLiteral("/api/user/UpdateGroup");
const QString deleteRoute = QStringLiteral("/api/user/DeleteGroup");
const QString changeRoute = QStringLiteral("/api/user/ChangeDevicesGroup");

// One call of each kind on group 1; its success and message.
bool callRoute(const QString& route, QString* message)
{
    if (route == addRoute)
        return apiAddGroup(QStringLiteral("新组"), nullptr, message);
    if (route == updateRoute)
        return apiUpdateGroup(QStringLiteral("1"), QStringLiteral("新名"), message);
    if (route == deleteRoute)
        return apiDeleteGroup(QStringLiteral("1"), message);
    return apiChangeDevicesGroup(QStringLiteral("1"), {}, message);
}

int groupIdOf(TestService& service, const QString& deviceId)
{
    for (const QJsonValue& row : service.devices().rows()) {
        if (row[QLatin1String("DevicesID")].toString() == deviceId)
            return row[QLatin1String("GroupID")].toInt();
    }
    return -1;
}

} // namespace

class TestGroupCalls : public QObject {
    Q_OBJECT
    TestService service;

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        setServiceOrigin(service.tlsBaseUrl());
        service.devices().addRows(3);
    }

    void init()
    {
        setLoginToken(service.validToken());
        service.clearRequests();
        service.account().setGroups({{1, QStringLiteral("一组")}, {2, QStringLiteral("二组")}});
        service.account().setGroupRefusal(QString());
    }

    void answers_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("success");
        QTest::newRow("add") << addRoute << QStringLiteral("创建成功");
        QTest::newRow("rename") << updateRoute << QStringLiteral("修改成功");
        QTest::newRow("delete") << deleteRoute << QStringLiteral("删除成功");
        QTest::newRow("move") << changeRoute << QStringLiteral("修改成功");
    }

    // The success text comes back; a refusal brings the service's text; a reply without text (empty, not
    // JSON, cut off) says that the service did not answer.
    void answers()
    {
        QFETCH(QString, route);
        QFETCH(QString, success);
        QString message;
        QVERIFY(callRoute(route, &message));
        QCOMPARE(message, success);

        service.account().setGroups({{1, QStringLiteral("一组")}});
        service.account().setGroupRefusal(QStringLiteral("分组数量已达上限"));
        QVERIFY(!callRoute(route, &message));
        QCOMPARE(message, QStringLiteral("分组数量已达上限"));
        service.account().setGroupRefusal(QString());

        for (const Fault fault : {Fault::EmptyBody, Fault::BrokenJson, Fault::NotObject}) {
            service.setFault(route, fault, 1);
            QVERIFY(!callRoute(route, &message));
            QCOMPARE(message, noAnswerText());
        }
    }

    void addGivesTheNewId()
    {
        int id = 0;
        QString message;
        QVERIFY(apiAddGroup(QStringLiteral("三组"), &id, &message));
        QCOMPARE(id, 3);
        QCOMPARE(service.account().groups().last(), qMakePair(3, QStringLiteral("三组")));
    }

    // Names travel percent-encoded: "&", "=", "+" and "%" stay part of the value.
    void bodiesArePercentEncoded()
    {
        const QString name = QStringLiteral("a&b=c+d%25 组");
        QString message;
        QVERIFY(apiAddGroup(name, nullptr, &message));
        QVERIFY(apiUpdateGroup(QStringLiteral("1"), name, &message));
        const ServiceRequest add = service.requests(addRoute).first();
        QCOMPARE(add.form.size(), 2);
        QCOMPARE(add.form.first().first, QStringLiteral("token"));
        QCOMPARE(add.field(QStringLiteral("name")), name);
        const ServiceRequest update = service.requests(updateRoute).first();
        QCOMPARE(update.field(QStringLiteral("groupID")), QStringLiteral("1"));
        QCOMPARE(update.field(QStringLiteral("newName")), name);
        QCOMPARE(service.account().groups().first().second, name);
    }

    // One "devicesID[]" per device, none for an empty list; the service's rows take the group, group 0 none.
    void movesChangeTheRowsGroups()
    {
        const QStringList ids = service.devices().ids();
        QString message;
        QVERIFY(apiChangeDevicesGroup(QStringLiteral("2"), ids.mid(0, 2), &message));
        QCOMPARE(service.requests(changeRoute).last().fields(QStringLiteral("devicesID[]")), ids.mid(0, 2));
        QVERIFY(service.requests(changeRoute).last().body.contains("devicesID[]="));
        QCOMPARE(groupIdOf(service, ids[0]), 2);
        QCOMPARE(groupIdOf(service, ids[1]), 2);
        QCOMPARE(groupIdOf(service, ids[2]), 0);

        QVERIFY(apiChangeDevicesGroup(QStringLiteral("0"), ids.mid(1, 1), &message));
        QCOMPARE(groupIdOf(service, ids[1]), 0);

        QVERIFY(apiChangeDevicesGroup(QStringLiteral("2"), {}, &message));
        QVERIFY(service.requests(changeRoute).last().fields(QStringLiteral("devicesID[]")).isEmpty());

        // Deleting the group leaves its devices without one.
        QVERIFY(apiDeleteGroup(QStringLiteral("2"), &message));
        QCOMPARE(groupIdOf(service, ids[0]), 0);
    }
};

QTEST_GUILESS_MAIN(TestGroupCalls)
#include "tst_groupcalls.moc"
