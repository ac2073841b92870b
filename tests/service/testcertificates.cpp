/*
 * Makes a certificate authority and a server certificate signed by it, entirely in memory, and
 * returns both with the server's key as PEM text. The authority comes first because the server
 * certificate takes its issuer name, key identifier and signature from it. Owning pointers hold
 * the OpenSSL objects, so an early return frees whatever exists by then. If a key or certificate
 * cannot be made the result is empty, which isValid() tells. The authority's own key is not part
 * of the result.
 */
#include "testcertificates.h"

#include <QRandomGenerator>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The free function is a template argument, so the deleter has no state. It must return void,
// which BIO_free_all does and BIO_free does not.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* object) const { Free(object); }
};
using PKey = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Extensions = std::vector<std::pair<int, const char*>>;

constexpr long oneDay = 24 * 60 * 60;

PKey newKey()
{
    return PKey(EVP_EC_gen("P-256"));
}

bool addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    // No configuration database is used; the values are complete in themselves.
    X509V3_set_ctx_nodb(&context);
    // "hash" is computed from the key of cert and "keyid" is copied from issuer, so the public key
    // must be set, and the issuer must have its own key identifier, before this runs.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
    // X509_add_ext stores a copy at the end of the list, so the local extension is still ours to
    // free.
    return extension && X509_add_ext(cert, extension.get(), -1) == 1;
}

bool setNames(X509* cert, X509* issuer, const char* commonName)
{
    // Points into the certificate: entries added here change it directly, and it must not be
    // freed.
    X509_NAME* subject = X509_get_subject_name(cert);
    const auto add = [subject](const char* field, const char* value) {
        return X509_NAME_add_entry_by_txt(subject, field, MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(value), -1, -1, 0) == 1;
    };
    // For a self-signed certificate the issuer is cert itself, so its subject must be complete
    // before it is copied as the issuer name.
    return add("O", "Orvanta Test") && add("CN", commonName)
        && X509_set_issuer_name(cert, X509_get_subject_name(issuer)) == 1;
}

// issuer == nullptr makes the certificate self-signed.
Cert makeCertificate(const char* commonName, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                     const Extensions& extensions)
{
    Cert cert(X509_new());
    if (!cert)
        return nullptr;
    X509* signer = issuer ? issuer : cert.get();
    // Random, because the issuer name is the same in each run and some clients reject two
    // certificates with equal issuer and serial.
    const long serial = long(QRandomGenerator::global()->bounded(1, 0x7fffffff));
    // Versions count from 0, so 2 means X.509 v3, which extensions require. Validity starts a day
    // back to allow for clocks that differ.
    bool ok = X509_set_version(cert.get(), 2) == 1
        && ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1
        && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -oneDay)
        && X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365 * oneDay)
        && X509_set_pubkey(cert.get(), key) == 1
        && setNames(cert.get(), signer, commonName);
    for (const auto& [nid, value] : extensions)
        ok = ok && addExtension(cert.get(), signer, nid, value);
    // Signing comes last, as the signature covers all the fields above. X509_sign returns the
    // signature's length, so 0 is a failure as well.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        return nullptr;
    return cert;
}

template <typename Write>
QByteArray toPem(Write write)
{
    const Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        return {};
    char* data = nullptr;
    // data points into the BIO's own buffer, so the bytes are copied before bio is freed on
    // return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, int(size));
}

QByteArray certificatePem(X509* cert)
{
    return toPem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
}

} // namespace

TestCertificates TestCertificates::generate()
{
    const PKey caKey = newKey();
    const PKey serverKey = newKey();
    if (!caKey || !serverKey)
        return {};
    // With no issuer given, the certificate is signed with its own key.
    const Cert ca = makeCertificate("Orvanta Test CA", caKey.get(), nullptr, caKey.get(),
                                    {{NID_basic_constraints, "critical,CA:TRUE"},
                                     {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                     {NID_subject_key_identifier, "hash"}});
    if (!ca)
        return {};
    // Clients check the address against the alternative names, so both the IP and localhost are
    // listed there; the common name alone would not do.
    const Cert server = makeCertificate("127.0.0.1", serverKey.get(), ca.get(), caKey.get(),
                                        {{NID_basic_constraints, "critical,CA:FALSE"},
                                         {NID_key_usage, "critical,digitalSignature"},
                                         {NID_ext_key_usage, "serverAuth"},
                                         {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                         {NID_subject_key_identifier, "hash"},
                                         {NID_authority_key_identifier, "keyid:always"}});
    if (!server)
        return {};
    TestCertificates result;
    result.caCertificate = certificatePem(ca.get());
    result.serverCertificate = certificatePem(server.get());
    result.serverKey = toPem([&serverKey](BIO* bio) {
        // Without a cipher the key is written unencrypted, so it loads without a passphrase.
        return PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return result;
}

bool TestCertificates::isValid() const
{
    // toPem returns an empty array on failure, so each of the three parts is checked.
    return !caCertificate.isEmpty() && !serverCertificate.isEmpty() && !serverKey.isEmpty();
}
