#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ServiceBodyReader;
class TestService;
struct ServiceReply;
struct ServiceRequest;

// The object-storage region lookup and upload host of the storage kit's protocol (platform/qiniu), on the
// service's TLS port. Of each part it keeps the size and MD5, never the bytes, so an upload of any size costs
// it no memory or disk; unfinished uploads stay (a later put resumes). All methods are thread-safe.
class UploadHost {
public:
    enum class PartFault {
        Fail,  // the whole part arrives, then 500
        Stall, // half the part arrives, then nothing is read or answered
        Drop,  // half the part arrives, then the connection closes
    };
    using TokenCheck = std::function<bool(const QString& uploadToken)>;
    using StoredHook = std::function<void(const QString& uploadToken, const QString& key, const QString& hash,
                                          qint64 size)>;

    static inline const QString regionPath = QStringLiteral("/storage/v1/region");
    static inline const QString uploadsPath = QStringLiteral("/storage/v1/uploads");
    static inline const QString partPath = QStringLiteral("/storage/v1/part");
    static inline const QString partsPath = QStringLiteral("/storage/v1/parts");
    static inline const QString completePath = QStringLiteral("/storage/v1/complete");
    // A plain streamed PUT whose bytes are only counted, for comparisons.
    static inline const QString putPath = QStringLiteral("/storage/v1/put");

    void install(TestService& service);

    // The part numbers of the part requests among `requests`, in their order.
    static QList<int> partNumbers(const QList<ServiceRequest>& requests);

    // Without a check every non-empty token is taken. Runs on the service thread.
    void setTokenCheck(TokenCheck check);
    // Called on the service thread when an upload completes.
    void setStoredHook(StoredHook hook);
    // Refuses every token (401) whatever the check says.
    void setTokenRefused(bool refused);
    // The next `times` requests for part number `part` of any upload meet the fault.
    void setPartFault(int part, PartFault fault, int times);
    // The hosts the region lookup names; empty: the service's own TLS address.
    void setAdvertisedHosts(const QStringList& hosts);

    int unfinishedUploads() const;
    // Bytes the plain PUT route has counted.
    qint64 plainBytes() const;

private:
    struct Part {
        qint64 size = 0;
        QByteArray md5;
    };
    struct Upload {
        QString token;
        QString key;
        qint64 size = 0;
        qint64 partSize = 0;
        QMap<int, Part> parts;
    };
    struct FaultPlan {
        PartFault fault;
        int times = 0;
    };
    class PartReader;
    class CountingReader;

    bool tokenTaken(const QString& token) const;
    ServiceReply region(const ServiceRequest& request, const QString& ownHost) const;
    ServiceReply start(const ServiceRequest& request);
    ServiceReply listParts(const ServiceRequest& request) const;
    ServiceReply complete(const ServiceRequest& request);
    std::unique_ptr<ServiceBodyReader> openPart(const ServiceRequest& head);
    std::unique_ptr<ServiceBodyReader> openPlain(const ServiceRequest& head);
    // The upload a request names when its token may use it; otherwise null and the refusal. Lock held.
    const Upload* uploadLocked(const ServiceRequest& request, ServiceReply* refusal) const;
    void storePart(const QString& uploadId, int number, const Part& part);
    std::optional<PartFault> takeFaultLocked(int part);

    mutable QMutex m_mutex;
    TokenCheck m_tokenCheck;
    StoredHook m_storedHook;
    bool m_tokenRefused = false;
    QHash<int, FaultPlan> m_faults;
    QStringList m_advertisedHosts;
    QHash<QString, Upload> m_uploads;
    qint64 m_plainBytes = 0;
};
