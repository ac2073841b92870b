// The rule by which the client's web views accept the test service's certificate: the chain must verify
// against the extra CA alone, for the page's host.

#include "extraca.h"
#include "testservice.h"

#include <QSslSocket>
#include <QtTest>

namespace {

// Returns the certificates the server presents in a real handshake, or an empty list when no
// encrypted connection comes about within 10 s.
QList<QSslCertificate> serverChain(const TestService& service)
{
    QSslSocket socket;
    // sslConfiguration returns a copy, so the changed mode counts only once it is set back, and
    // that must happen before the handshake begins.
    QSslConfiguration config = socket.sslConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // only the chain is wanted here
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(QUrl(service.tlsBaseUrl()).port()));
    return socket.waitForEncrypted(10000) ? socket.peerCertificateChain() : QList<QSslCertificate>();
}

} // namespace

class TestExtraCa : public QObject {
    Q_OBJECT
    TestService service;
    TestService other; // a CA of its own

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        QVERIFY(other.start());
    }

    void chainAgainstCa_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("ownCa");
        QTest::addColumn<bool>("verifies");
        QTest::newRow("its CA, its address") << "127.0.0.1" << true << true;
        QTest::newRow("its CA, its name") << "localhost" << true << true;
        QTest::newRow("its CA, another address") << "127.0.0.2" << true << false;
        QTest::newRow("its CA, another name") << "service.example" << true << false;
        // Uses the address that verifies in the first row, so only the CA can be the reason for
        // the refusal.
        QTest::newRow("another CA") << "127.0.0.1" << false << false;
    }

    void chainAgainstCa()
    {
        QFETCH(QString, host);
        QFETCH(bool, ownCa);
        QFETCH(bool, verifies);
        const QList<QSslCertificate> chain = serverChain(service);
        // An empty chain never verifies, so without this check a failed connection would let the
        // rows that expect a refusal pass.
        QVERIFY(!chain.isEmpty());
        QCOMPARE(verifiesAgainstCa(chain, host, ownCa ? service.caFile() : other.caFile()), verifies);
    }

    // A CA file that cannot be read and a chain without certificates must both end in refusal,
    // even though the host is right.
    void nothingVerifiesWithoutCa()
    {
        QVERIFY(!verifiesAgainstCa(serverChain(service), QStringLiteral("127.0.0.1"), QStringLiteral("/nonexistent.pem")));
        QVERIFY(!verifiesAgainstCa({}, QStringLiteral("127.0.0.1"), service.caFile()));
    }
};

// Sockets and certificates need only a core application, so the test runs without a display.
QTEST_GUILESS_MAIN(TestExtraCa)
#include "tst_extraca.moc"
