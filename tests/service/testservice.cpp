/*
 * Builds a local HTTP and TLS server out of one shared state object, simulated devices and an
 * upload host. The constructor installs the routes; start() then makes certificates, creates a
 * serving thread and opens the listeners on it. Calls about routes, faults, tokens and the request
 * journal go to m_state, which the listeners are given as well, so a test in the caller's thread
 * and the sockets on theirs meet there. The destructor lets the serving thread go before the
 * objects the routes work on.
 */
#include "testservice.h"

#include "defaultroutes.h"
#include "phonefarm.h"
#include "releaseroutes.h"
#include "serviceapps.h"
#include "serviceaccount.h"
#include "servicedevices.h"
#include "servicescreenshots.h"
#include "servicelistener.h"
#include "servicestate.h"
#include "sitepages.h"
#include "serviceuploads.h"
#include "testcertificates.h"
#include "uploadhost.h"

#include <QFile>
#include <QSslKey>
#include <QTemporaryDir>

// Members are built in the header's order, not in the order of this list. PhoneFarm has to stay
// declared before ServiceDevices, and devices and apps before ServiceUploads, because the later
// ones take references to the earlier.
TestService::TestService(QObject* parent)
    : QObject(parent)
    , m_state(std::make_unique<ServiceState>())
    , m_phones(std::make_unique<PhoneFarm>())
    , m_devices(std::make_unique<ServiceDevices>(*m_phones))
    , m_apps(std::make_unique<ServiceApps>())
    , m_screenshots(std::make_unique<ServiceScreenshots>())
    , m_account(std::make_unique<ServiceAccount>())
    , m_uploads(std::make_unique<ServiceUploads>(*m_devices, *m_apps))
    , m_uploadHost(std::make_unique<UploadHost>())
{
    // By now the members all exist, so an installer handed *this can reach them through the
    // accessors.
    DefaultRoutes::install(*this);
    SitePages::install(*this);
    m_uploadHost->install(*this);
    // The host takes the tokens the service hands out, and what it completes the service then holds.
    ServiceUploads* uploads = m_uploads.get();
    m_uploadHost->setTokenCheck([uploads](const QString& token) { return uploads->isUploadToken(token); });
    m_uploadHost->setStoredHook([uploads](const QString& token, const QString& key, const QString& hash,
                                          qint64 size) { uploads->objectStored(token, key, hash, size); });
}

TestService::~TestService()
{
    // m_serving is declared before the phones, devices and uploads and would otherwise be
    // destroyed after them. Resetting it here ends it while they still exist.
    stop();
}

bool TestService::start(quint16 httpPort, quint16 tlsPort, int uploadThreads)
{
    // A second call changes nothing and ignores its arguments; the ports of the first successful
    // start stay.
    if (m_serving)
        return true;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!prepareTls(&tls))
        return false;
    m_serving = std::make_unique<ServingThread>();
    QObject* const owner = m_serving->owner();
    bool listening = false;
    // The listeners must be created in the thread that serves them, so the call is queued to
    // owner. Blocking until it is done keeps the locals captured by reference alive and
    // `listening` settled before it is read.
    QMetaObject::invokeMethod(
        owner, [&] { listening = listen(owner, tls, httpPort, tlsPort, uploadThreads); }, Qt::BlockingQueuedConnection);
    // Clearing m_serving after a failure lets a later start() try again instead of returning true
    // at once.
    if (!listening)
        stop();
    return listening;
}

QString TestService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

QString TestService::tlsBaseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_tlsPort);
}

QString TestService::uploadBaseUrl() const
{
    return m_uploadPort ? QStringLiteral("https://127.0.0.1:%1").arg(m_uploadPort) : tlsBaseUrl();
}

QString TestService::otherTlsBaseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_otherTlsPort);
}

QString TestService::caFile() const
{
    return m_caFile;
}

QString TestService::validToken() const
{
    return m_state->validToken();
}

void TestService::setValidToken(const QString& token)
{
    m_state->setValidToken(token);
}

QString TestService::renewToken(int graceMs)
{
    return m_state->renewToken(graceMs);
}

void TestService::keepIssuedTokens(bool kept)
{
    m_state->keepIssuedTokens(kept);
}

void TestService::setRoute(const QByteArray& method, const QString& path, Handler handler)
{
    m_state->setRoute(method, path, std::move(handler));
}

void TestService::setOpenRoute(const QString& path, bool open)
{
    m_state->setOpenRoute(path, open);
}

void TestService::setStreamRoute(const QByteArray& method, const QString& path, StreamHandler handler)
{
    m_state->setStreamRoute(method, path, std::move(handler));
}

void TestService::setFault(const QString& path, Fault fault, int times)
{
    m_state->setFault(path, fault, times);
}

void TestService::setDelay(const QString& path, int ms)
{
    m_state->setDelay(path, ms);
}

void TestService::holdReplies(const QString& path)
{
    m_state->holdReplies(path);
}

void TestService::releaseReplies(const QString& path)
{
    m_state->releaseReplies(path);
}

void TestService::dropConnections(int count)
{
    m_state->dropConnections(count);
}

void TestService::publishRelease(const QByteArray& archive)
{
    ReleaseRoutes::install(*this, archive);
}

void TestService::announceVersion(const QString& version, const QString& archiveUrl)
{
    DefaultRoutes::announceVersion(*this, version, archiveUrl);
}

QList<ServiceRequest> TestService::requests(const QString& path) const
{
    return m_state->requests(path);
}

void TestService::clearRequests()
{
    m_state->clearRequests();
}

int TestService::maxInFlight(const QString& path) const
{
    return m_state->maxInFlight(path);
}

PhoneFarm& TestService::phones()
{
    return *m_phones;
}

ServiceDevices& TestService::devices()
{
    return *m_devices;
}

ServiceApps& TestService::apps()
{
    return *m_apps;
}

ServiceScreenshots& TestService::screenshots()
{
    return *m_screenshots;
}

ServiceAccount& TestService::account()
{
    return *m_account;
}

ServiceUploads& TestService::uploads()
{
    return *m_uploads;
}

UploadHost& TestService::uploadHost()
{
    return *m_uploadHost;
}

bool TestService::prepareTls(QSslConfiguration* tls)
{
    const TestCertificates certificates = TestCertificates::generate();
    // QTemporaryDir removes its folder when destroyed, so the path in m_caFile holds as long as
    // m_dir does.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!certificates.isValid() || !m_dir->isValid())
        return false;
    QFile ca(m_dir->filePath(QStringLiteral("ca.pem")));
    // A short write counts as failure. The file is closed, and so flushed, when this function
    // returns.
    if (!ca.open(QIODevice::WriteOnly) || ca.write(certificates.caCertificate) != certificates.caCertificate.size())
        return false;
    m_caFile = ca.fileName();
    const QSslKey key(certificates.serverKey, QSsl::Ec);
    tls->setLocalCertificate(QSslCertificate(certificates.serverCertificate));
    tls->setPrivateKey(key);
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    // Data that can't be parsed gives null objects without an error, so it is caught here rather
    // than in a later handshake.
    return !key.isNull() && !tls->localCertificate().isNull();
}

// Runs on owner's thread. The listeners are children of owner and are deleted with it, also after
// a failed return.
bool TestService::listen(QObject* owner, const QSslConfiguration& tls, quint16 httpPort, quint16 tlsPort,
                         int uploadThreads)
{
    if (uploadThreads > 0) {
        auto* upload = new SpreadListener(m_state.get(), tls, uploadThreads, owner);
        if (!upload->listen(QHostAddress::LocalHost, 0))
            return false;
        m_uploadPort = upload->serverPort();
    }
    auto* plain = new ServiceListener(m_state.get(), QSslConfiguration(), owner);
    auto* secure = new ServiceListener(m_state.get(), tls, owner);
    // Same certificate, state and routes as `secure`; the different port alone makes it another
    // origin.
    auto* other = new ServiceListener(m_state.get(), tls, owner);
    if (!plain->listen(QHostAddress::LocalHost, httpPort) || !secure->listen(QHostAddress::LocalHost, tlsPort)
        || !other->listen(QHostAddress::LocalHost, 0))
        return false;
    m_httpPort = plain->serverPort();
    m_tlsPort = secure->serverPort();
    m_otherTlsPort = other->serverPort();
    return true;
}

// Does nothing when not serving. The ports and the CA path keep their last values.
void TestService::stop()
{
    m_serving.reset();
}
