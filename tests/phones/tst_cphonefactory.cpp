#include "cphonefactory.h"
#include "cphonesw.h"

#include <QtTest>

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

    void withoutAStreamEverythingIsANoOp()
    {
        CPhoneSW phone;
        phone.setToken(QStringLiteral("VM1,,,")); // refused: nothing starts
        phone.start();
        QVERIFY(!phone.started());
        QCOMPARE(phone.screenCast(1), 1);
        QCOMPARE(phone.getScreenRotation(), 0);
        QCOMPARE(phone.sendKeyEvent(0, Qt::Key_A), 0);
        int x = 1, y = 1;
        float force = 1;
        phone.OnTouchEvent(0, 1, &x, &y, &force);
        phone.stop();
    }

    void renderPermission()
    {
        CPhoneSW phone;
        phone.setAllowRender(false);
        QVERIFY(!phone.getAllowRender());
        phone.setControl(true);
        QVERIFY(phone.getAllowRender());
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

QTEST_GUILESS_MAIN(TestCPhoneFactory)
#include "tst_cphonefactory.moc"
