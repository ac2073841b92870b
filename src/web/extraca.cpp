/*
 * Checks a server's certificate chain with OpenSSL against the authorities in one given file.
 * verifiesAgainstCa converts Qt's certificates through toX509, builds a store holding only those
 * authorities and has setHost bind the check to the host. Any step that fails makes the result
 * false. The small deleter types free the OpenSSL objects on each return path.
 */
#include "extraca.h"

#include <QHostAddress>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct ContextFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct StackFree {
    // Frees the certificates in the stack as well as the stack itself.
    void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
};

using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr toX509(const QSslCertificate& certificate)
{
    const QByteArray der = certificate.toDer();
    // d2i_X509 moves the pointer it is given past the data it has read, so it gets this separate
    // one.
    const auto* data = reinterpret_cast<const unsigned char*>(der.constData());
    return X509Ptr(d2i_X509(nullptr, &data, der.size()));
}

bool setHost(X509_STORE_CTX* context, const QString& host)
{
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
    const QByteArray name = host.toUtf8();
    if (QHostAddress(host).isNull())
        return X509_VERIFY_PARAM_set1_host(param, name.constData(), size_t(name.size())) == 1;
    return X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1;
}

} // namespace

QString extraCaFile()
{
    // Empty when the variable is not set.
    return qEnvironmentVariable("ORVANTA_CA_FILE");
}

bool verifiesAgainstCa(const QList<QSslCertificate>& chain, const QString& host, const QString& caFile)
{
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile);
    if (chain.isEmpty() || authorities.isEmpty() || host.isEmpty())
        return false;
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    for (const QSslCertificate& authority : authorities) {
        const X509Ptr ca = toX509(authority);
        // The store takes its own reference, so `ca` may be freed at the end of each round.
        if (!ca || X509_STORE_add_cert(store.get(), ca.get()) != 1)
            return false;
    }
    std::unique_ptr<STACK_OF(X509), StackFree> intermediates(sk_X509_new_null());
    // Starts at 1 because the first certificate is the server's own, checked below as the leaf.
    for (int i = 1; i < chain.size(); ++i) {
        X509Ptr certificate = toX509(chain[i]);
        if (!certificate || !sk_X509_push(intermediates.get(), certificate.get()))
            return false;
        certificate.release(); // now the stack's
    }
    const X509Ptr leaf = toX509(chain.first());
    // Declared after the store, the stack and the leaf, so it is destroyed before them; it only
    // borrows them.
    std::unique_ptr<X509_STORE_CTX, ContextFree> context(X509_STORE_CTX_new());
    if (!leaf || !context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1
        || !setHost(context.get(), host))
        return false;
    // A result of 0 and a negative error both count as not verified.
    return X509_verify_cert(context.get()) == 1;
}
