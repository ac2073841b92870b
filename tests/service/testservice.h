#pragma once

#include "servicebodyreader.h"
#include "servicereply.h"
#include "servicerequest.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class PhoneFarm;
class QSslConfiguration;
class QTemporaryDir;
class ServiceApps;
class ServiceAccount;
class ServiceDevices;
class ServiceScreenshots;
class ServiceState;
class UploadHost;
class ServiceUploads;
class ServingThread;

// Plays the whole outside world (API backend, static files, TLS) on 127.0.0.1 for tests.
// The object lives in the caller's thread; the sockets are served on a thread of their own,
// so tests may block on their own sockets. All methods are thread-safe.
class TestService : public QObject {
    Q_OBJECT
public:
    enum class Fault { None, Fail500, BrokenJson, NotObject, NoData, EmptyBody, Huge, Drop, Stall };
    Q_ENUM(Fault)
    using Handler = std::function<ServiceReply(const ServiceRequest&)>;
    // Opens a reader for the body of a request whose head has arrived.
    using StreamHandler = std::function<std::unique_ptr<ServiceBodyReader>(const ServiceRequest& head)>;

    explicit TestService(QObject* parent = nullptr);
    ~TestService() override;

    // Port 0 picks a free port. With `uploadThreads`, a further TLS port serves the upload host's routes on
    // that many threads of their own (uploadBaseUrl).
    bool start(quint16 httpPort = 0, quint16 tlsPort = 0, int uploadThreads = 0);
    QString baseUrl() const;
    QString tlsBaseUrl() const;
    // The port of the upload threads; without them, the TLS port.
    QString uploadBaseUrl() const;
    // A second https origin of the same service (another port), for pages of another site; the journal tells
    // its requests by their Host header.
    QString otherTlsBaseUrl() const;
    QString caFile() const;

    QString validToken() const;
    void setValidToken(const QString& token);
    // A new valid token; the one it replaces stays valid for `graceMs`.
    QString renewToken(int graceMs);
    // Kept, every token the service gave out stays valid, as for an account signed in on several clients.
    void keepIssuedTokens(bool kept);

    // Handlers run on the service thread.
    void setRoute(const QByteArray& method, const QString& path, Handler handler);
    // A path ending in "/*" serves every path of that folder that has no route of its own.
    // Paths under /api/ need the token unless marked open.
    void setOpenRoute(const QString& path, bool open = true);
    // A route whose body, of any size, goes to a reader as it arrives; the journal keeps its head only.
    void setStreamRoute(const QByteArray& method, const QString& path, StreamHandler handler);
    // times = -1: until cleared with Fault::None.
    void setFault(const QString& path, Fault fault, int times = -1);
    void setDelay(const QString& path, int ms);
    // Requests of `path` that arrive from now on stay in flight, unanswered, until releaseReplies(path); each
    // is then answered as it would have been (a delay counts from the release). Routes answered whole only,
    // not streamed ones.
    void holdReplies(const QString& path);
    void releaseReplies(const QString& path);
    void dropConnections(int count);
    // Serves a release archive for the updater under the paths of ReleaseRoutes, whole and with download faults.
    void publishRelease(const QByteArray& archive);

    // ---- client version announcement ----
    // "/api/SoftwareInfo" then reports `version` as the client's latest, with `archiveUrl` (empty: the release
    // of publishRelease over TLS) as its archive address.
    void announceVersion(const QString& version, const QString& archiveUrl = QString());

    QList<ServiceRequest> requests(const QString& path = QString()) const;
    void clearRequests();
    int maxInFlight(const QString& path) const;

    // Simulated cloud phones, served on threads of their own (independent of start()).
    PhoneFarm& phones();
    // The account's device list, behind the device routes; rows for phones start them in phones().
    ServiceDevices& devices();
    // The apps on each device, behind the app-list and app-operation routes.
    ServiceApps& apps();
    // Screenshot tasks and the image host that serves them.
    ServiceScreenshots& screenshots();
    // The demo account's sign-in, groups, configuration store and refresh answers.
    ServiceAccount& account();
    // The object-storage region lookup and upload host, on the TLS port (and on the upload threads).
    UploadHost& uploadHost();
    // Upload tokens, held files and push tasks, behind the file-transfer routes.
    ServiceUploads& uploads();

private:
    bool prepareTls(QSslConfiguration* tls);
    bool listen(QObject* owner, const QSslConfiguration& tls, quint16 httpPort, quint16 tlsPort, int uploadThreads);
    void stop();

    std::unique_ptr<ServiceState> m_state;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ServingThread> m_serving;
    quint16 m_httpPort = 0;
    quint16 m_tlsPort = 0;
    quint16 m_otherTlsPort = 0;
    quint16 m_uploadPort = 0;
    QString m_caFile;
    std::unique_ptr<PhoneFarm> m_phones;
    std::unique_ptr<ServiceDevices> m_devices;
    std::unique_ptr<ServiceApps> m_apps;
    std::unique_ptr<ServiceScreenshots> m_screenshots;
    std::unique_ptr<ServiceAccount> m_account;
    std::unique_ptr<ServiceUploads> m_uploads;
    std::unique_ptr<UploadHost> m_uploadHost;
};
