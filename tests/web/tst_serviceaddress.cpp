// Whose page an address is, the token a page address hands back, and the token a refresh reply carries.

#include "serviceaddress.h"

#include <QtTest>

namespace {
const QString origin = QStringLiteral("https://127.0.0.1:8443");
}

class TestServiceAddress : public QObject {
    Q_OBJECT

private slots:
    void capture_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("token");
        QTest::newRow("the login page") << origin + "/static/#/Login" << "";
        QTest::newRow("token") << origin + "/static/?token=T" << "T";
        QTest::newRow("token then #/ at the end") << origin + "/static/?token=T#/" << "";
        QTest::newRow("token then a route") << origin + "/static/?token=T#/x" << "T";
        QTest::newRow("token then a query item") << origin + "/static/?token=T&k=v" << "T";
        QTest::newRow("token in the route after another key")
            << origin + "/static/?xtoken=1&a=2#/h?token=T" << "T";
        QTest::newRow("an empty token") << origin + "/static/?token=&k=v" << "";
        QTest::newRow("another host") << "https://evil.example:8443/static/?token=T" << "";
        QTest::newRow("another port") << "https://127.0.0.1:9443/static/?token=T" << "";
        QTest::newRow("plain http") << "http://127.0.0.1:8443/static/?token=T" << "";
    }

    void capture()
    {
        QFETCH(QString, address);
        QFETCH(QString, token);
        QCOMPARE(capturedToken(QUrl(address), origin), token);
    }

    void defaultPorts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("same");
        QTest::newRow("443 written out") << "https://a.example:443/x" << "https://a.example" << true;
        QTest::newRow("host case") << "https://A.example/x" << "https://a.example" << true;
        QTest::newRow("80 is not 443") << "https://a.example:80/x" << "https://a.example" << false;
        QTest::newRow("no host") << "file:///static/?token=T" << "https://a.example" << false;
    }

    void defaultPorts()
    {
        QFETCH(QString, address);
        QFETCH(QString, base);
        QFETCH(bool, same);
        QCOMPARE(hasOrigin(QUrl(address), base), same);
    }

    void refreshReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("token");
        QTest::newRow("a token") << R"({"token":"N1"})" << "N1";
        QTest::newRow("an empty token") << R"({"token":""})" << "";
        QTest::newRow("a number") << R"({"token":12345})" << "";
        QTest::newRow("no token") << R"({"message":"成功"})" << "";
        QTest::newRow("an array") << R"([{"token":"N1"}])" << "";
        QTest::newRow("an error page") << "<html>502</html>" << "";
        QTest::newRow("nothing") << "" << "";
    }

    void refreshReply()
    {
        QFETCH(QString, reply);
        QFETCH(QString, token);
        QCOMPARE(tokenFromReply(reply), token);
    }
};

QTEST_GUILESS_MAIN(TestServiceAddress)
#include "tst_serviceaddress.moc"
