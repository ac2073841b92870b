// Whose page an address is, where a view's pages may go, the token a page address hands back, and the token a
// refresh reply carries.

#include "serviceaddress.h"

#include <QtTest>

namespace {
// The scheme, host and port that the tables measure against; the refused rows of capture_data()
// change one of the three at a time.
const QString origin = QStringLiteral("https://127.0.0.1:8443");
}

// Checks four functions with tables of input and expected result, and sets up neither a service
// nor a view for it. Each slot with a _data partner runs once per row, and QFETCH finds a column
// by name, so the variable's name and type must match the addColumn() call. For the two functions
// that return a token, an empty string means that there is none to hand back.
class TestServiceAddress : public QObject {
    Q_OBJECT

private slots:
    void capture_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("token");
        QTest::newRow("the login page") << origin + "/static/#/Login" << "";
        QTest::newRow("token") << origin + "/static/?token=T" << "T";
        // This row and the next differ in what follows "#/": with nothing after it the address
        // yields no token, with the route "x" it yields T.
        QTest::newRow("token then #/ at the end") << origin + "/static/?token=T#/" << "";
        QTest::newRow("token then a route") << origin + "/static/?token=T#/x" << "T";
        QTest::newRow("token then a query item") << origin + "/static/?token=T&k=v" << "T";
        // "xtoken" contains the wanted name without being it, and the real item stands after the
        // "#", where QUrl counts it as part of the fragment and not of the query. The result has
        // to be T, not 1.
        QTest::newRow("token in the route after another key")
            << origin + "/static/?xtoken=1&a=2#/h?token=T" << "T";
        QTest::newRow("an empty token") << origin + "/static/?token=&k=v" << "";
        // This row and the next two carry a well-formed token and differ from the origin in one
        // part each: host, port, scheme.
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

    // An origin is scheme, host and port, and a port left out stands for the scheme's default,
    // which is 443 for https. So ":443" equals no port at all, while ":80" is a different origin.
    void defaultPorts_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("same");
        QTest::newRow("443 written out") << "https://a.example:443/x" << "https://a.example" << true;
        QTest::newRow("host case") << "https://A.example/x" << "https://a.example" << true;
        QTest::newRow("80 is not 443") << "https://a.example:80/x" << "https://a.example" << false;
        // A file: address has an empty host and so matches no base, although its path and query
        // look like those of a page with a token.
        QTest::newRow("no host") << "file:///static/?token=T" << "https://a.example" << false;
    }

    void defaultPorts()
    {
        QFETCH(QString, address);
        QFETCH(QString, base);
        QFETCH(bool, same);
        QCOMPARE(hasOrigin(QUrl(address), base), same);
    }

    // A page's own navigations: the main frame stays on the view's origins, no frame reaches qrc: or file:;
    // what the client loads itself is its own choice.
    void navigation_data()
    {
        QTest::addColumn<QString>("address");
        // True when the client starts the load itself, false when the page navigates on its own.
        QTest::addColumn<bool>("byClient");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        const QString site = QStringLiteral("https://www.example.com");
        // The query holds an https address, but the address as a whole has the scheme qrc and is
        // judged by that.
        const QString map = QStringLiteral("qrc:/resource/gpsweb/gpsindex.html?map=https://evil.example/x.js");
        QTest::newRow("the service's page") << origin + "/static/home.html#/" << false << true << true;
        QTest::newRow("the site's page") << site + "/announcement.html" << false << true << true;
        QTest::newRow("another origin") << "https://evil.example/" << false << true << false;
        QTest::newRow("the service's host, another port") << "https://127.0.0.1:9443/" << false << true << false;
        QTest::newRow("the service's host over http") << "http://127.0.0.1:8443/" << false << true << false;
        QTest::newRow("the map page") << map << false << true << false;
        // QUrl turns the scheme to lower case when it parses, so capitals do not make this a
        // different scheme.
        QTest::newRow("QRC in capitals") << "QRC:/resource/gpsweb/gpsindex.html" << false << true << false;
        QTest::newRow("a local file") << "file:///etc/passwd" << false << true << false;
        QTest::newRow("about:blank") << "about:blank" << false << true << false;
        // The next four rows are about a frame inside the page. The foreign address and
        // about:blank, refused above for the main frame, are allowed here, while qrc: and file:
        // stay refused.
        QTest::newRow("a frame of another origin") << "https://evil.example/" << false << false << true;
        QTest::newRow("a frame of the map page") << map << false << false << false;
        QTest::newRow("a frame of a local file") << "file:///etc/passwd" << false << false << false;
        QTest::newRow("a frame of about:blank") << "about:blank" << false << false << true;
        // With byClient set, the map page and the foreign origin pass, though both were refused
        // above as a page's own navigation.
        QTest::newRow("the client loads its page") << map << true << true << true;
        QTest::newRow("the client loads another origin") << "https://evil.example/" << true << true << true;
    }

    void navigation()
    {
        QFETCH(QString, address);
        QFETCH(bool, byClient);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allowed);
        // One matching entry is enough: the service's page matches the first, the announcement the
        // second.
        const QStringList origins{origin, QStringLiteral("https://www.example.com")};
        QCOMPARE(navigationAllowed(QUrl(address), byClient, mainFrame, origins), allowed);
    }

    // In this table a token comes out only for a non-empty string under "token" in a top-level
    // object. The other shapes give an empty string, so the result does not tell a missing token
    // from a reply that is not JSON.
    void refreshReply_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("token");
        QTest::newRow("a token") << R"({"token":"N1"})" << "N1";
        QTest::newRow("an empty token") << R"({"token":""})" << "";
        // A JSON number is not turned into text: 12345 gives an empty string, not "12345".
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

// This main creates a QCoreApplication without a GUI, which is enough for work on strings and
// addresses.
QTEST_GUILESS_MAIN(TestServiceAddress)
#include "tst_serviceaddress.moc"
