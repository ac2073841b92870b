#pragma once

#include <QByteArray>

// A fresh CA and a server certificate for 127.0.0.1/localhost signed by it, all PEM.
struct TestCertificates {
    QByteArray caCertificate;
    QByteArray serverCertificate;
    QByteArray serverKey;

    // Leaves every field empty when OpenSSL fails.
    static TestCertificates generate();
    bool isValid() const;
};
