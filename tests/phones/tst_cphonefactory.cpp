#include "cphonefactory.h"
#include "cphonesw.h"
#include "phonefarm.h"
#include "testservice.h"

#include <QtTest>

namespace {
const QString phoneId = QStringLiteral("VM000301");
}

class TestCPhoneFactory : public QObject {
    Q_OBJECT
private slots:
    void connectionStrings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << "VM010,10.0.0.5,9001,key" << true;
        QTest::newRow("empty key") << "VM010,phone.example,9001," << true;
        QTest::newRow("lowest port") << "VM1,h,1,k" << true;
        QTest::newRow("highest port") << "VM1,h,65535,k" << true;
        QTest::newRow("lower-case vm") << "vm010,10.0.0.5,9001,key" << false;
        QTest::newRow("three fields") << "VM010,10.0.0.5,9001" << false;
        QTest::newRow("five fields") << "VM010,10.0.0.5,9001,key,x" << false;
        QTest::newRow("only commas") << "VM,,," << false;
        QTest::newRow("no host") << "VM010,,9001,key" << false;
        QTest::newRow("port zero") << "VM010,h,0,key" << false;
        QTest::newRow("port too large") << "VM010,h,65536,key" << false;
        QTest::newRow("port not decimal") << "VM010,h,0x50,key" << false;
        QTest::newRow("signed port") << "VM010,h,+80,key" << false;
        QTest::newRow("empty") << "" << false;
    }

    void connectionStrings()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QObject owner;
        const QPointer<CloudPhoneBaseSpace::CloudPhoneBase> phone = CPhoneFactory::instance()->create(text, &owner);
        QCOMPARE(!phone.isNull(), accepted);
        if (phone) {
            QCOMPARE(phone->parent(), &owner);
            QCOMPARE(phone->getPhoneType(), CloudPhoneBaseSpace::PhoneTypeSW);
            QCOMPARE(phone->getToken(), QString()); // the caller stores the string itself
        }
    }

    void connectionDiesWithItsOwner()
    {
        QPointer<CloudPhoneBaseSpace::CloudPhoneBase> phone;
        {
            QObject owner;
            phone = CPhoneFactory::instance()->create(QStringLiteral("VM1,h,1,k"), &owner);
            QVERIFY(phone);
        }
        QVERIFY(phone.isNull());
    }

    void withoutAStreamNothingReachesThePhone_data()
    {
        QTest::addColumn<QString>("refused"); // %1: the phone's real connection string
        QTest::newRow("five fields") << "%1,x";
        QTest::newRow("only commas") << "VM,,,";
        QTest::newRow("no port") << "VM000301,127.0.0.1,,k";
    }

    void withoutAStreamNothingReachesThePhone()
    {
        QFETCH(QString, refused);
        TestService service;
        QCOMPARE(service.phones().addPhone(phoneId), phoneId);
        const QString real = service.phones().phone(phoneId).connectionString();
        CPhoneSW phone;
        phone.setToken(refused.arg(real));
        phone.start();
        QVERIFY(!phone.started());
        QCOMPARE(phone.screenCast(1), 1);
        QCOMPARE(phone.getScreenRotation(), 0);
        QCOMPARE(phone.sendKeyEvent(0, Qt::Key_A), 0);
        int x = 1, y = 1;
        float force = 1;
        phone.OnTouchEvent(0, 1, &x, &y, &force);

        // A marker over a real stream: by the time it arrives, the refused one would have connected too.
        CPhoneSW marker;
        marker.setToken(real);
        marker.start();
        QTRY_VERIFY_WITH_TIMEOUT(marker.sendKeyEvent(0, Qt::Key_B) == 0
                                     && !service.phones().journal(phoneId, QStringLiteral("key")).isEmpty(),
                                 5000);
        QCOMPARE(service.phones().connectionCount(phoneId), 1);
        QVERIFY(service.phones().journal(phoneId, QStringLiteral("touch")).isEmpty());
        for (const PhoneInput& key : service.phones().journal(phoneId, QStringLiteral("key")))
            QCOMPARE(key.values, (QVariantList{0, 48})); // the marker's B only
        phone.stop();
        marker.stop();
    }

    void keyCodes_data()
    {
        QTest::addColumn<int>("qtKey");
        QTest::addColumn<int>("code");
        QTest::newRow("A") << int(Qt::Key_A) << 30;
        QTest::newRow("Z") << int(Qt::Key_Z) << 44;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << 232;
        QTest::newRow("home") << 0x7fffff00 << 172;
        QTest::newRow("volume down") << 0x7fffff04 << 114;
        QTest::newRow("F1 has none") << int(Qt::Key_F1) << 0;
    }

    void keyCodes()
    {
        QFETCH(int, qtKey);
        QFETCH(int, code);
        QCOMPARE(CPhoneSW::phoneKeyCode(qtKey), code);
    }
};

QTEST_MAIN(TestCPhoneFactory)
#include "tst_cphonefactory.moc"
