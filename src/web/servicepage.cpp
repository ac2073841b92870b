#include "servicepage.h"

#include "extraca.h"

#include <QDebug>
#include <QWebEngineCertificateError>

ServicePage::ServicePage(QObject* parent) : QWebEnginePage(parent) {}

bool ServicePage::certificateError(const QWebEngineCertificateError& error)
{
    const QString caFile = extraCaFile();
    const bool accepted = error.error() == QWebEngineCertificateError::CertificateAuthorityInvalid
        && !caFile.isEmpty() && verifiesAgainstCa(error.certificateChain(), error.url().host(), caFile);
    if (!accepted)
        qWarning().noquote() << "certificate refused:" << error.url().host() << error.errorDescription();
    return accepted;
}
