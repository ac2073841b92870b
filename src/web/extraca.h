#pragma once
// The extra CA named by ORVANTA_CA_FILE (the local test service's), which Chromium does not read.

#include <QList>
#include <QSslCertificate>
#include <QString>

QString extraCaFile();

// True when `chain` (leaf first) verifies against the CA certificates in `caFile` alone, for `host` (a name
// or an IP address), at the present time.
bool verifiesAgainstCa(const QList<QSslCertificate>& chain, const QString& host, const QString& caFile);
