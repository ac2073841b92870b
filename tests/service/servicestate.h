#pragma once

#include "testservice.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QSet>

// What the connection does with a request once it has arrived.
struct ServiceAction {
    enum class Kind { Answer, Drop, Stall };
    Kind kind = Kind::Answer;
    ServiceReply reply;
    int delayMs = 0;
    quint64 hold = 0; // the hold of the path that the answer waits out; 0: none
};

// Configuration and records shared by the test's thread and the service thread.
class ServiceState {
public:
    using Fault = TestService::Fault;
    using Handler = TestService::Handler;

    QString validToken() const;
    void setValidToken(const QString& token);
    // A new valid token; the one it replaces stays valid for `graceMs`.
    QString renewToken(int graceMs);
    void keepIssuedTokens(bool kept);
    void setRoute(const QByteArray& method, const QString& path, Handler handler);
    void setOpenRoute(const QString& path, bool open);
    void setFault(const QString& path, Fault fault, int times);
    void setDelay(const QString& path, int ms);
    void holdReplies(const QString& path);
    void releaseReplies(const QString& path);
    void dropConnections(int count);
    QList<ServiceRequest> requests(const QString& path) const;
    void clearRequests();
    int maxInFlight(const QString& path) const;
    void setStreamRoute(const QByteArray& method, const QString& path, TestService::StreamHandler handler);

    // Service thread side.
    bool streamsBody(const ServiceRequest& head) const;
    // Records the head (its body is not kept), counts it in flight and opens the route's reader.
    std::unique_ptr<ServiceBodyReader> openStream(ServiceRequest& head);
    bool takeDrop();
    void record(ServiceRequest& request);
    // Records the request, counts it in flight and decides the answer.
    ServiceAction receive(ServiceRequest& request);
    // The request counted by receive() was answered or abandoned.
    void finish(const QString& path);
    // Whether the hold an action was given is still on.
    bool holding(const QString& path, quint64 hold) const;

private:
    struct FaultPlan {
        Fault fault = Fault::None;
        int times = -1;
    };
    struct Flight {
        int current = 0;
        int most = 0;
    };

    void recordLocked(ServiceRequest& request);
    Fault takeFaultLocked(const QString& path);
    Handler handlerLocked(const ServiceRequest& request) const;

    mutable QMutex m_mutex;
    QString m_token = QStringLiteral("tok-0123456789abcdef");
    QString m_previousToken;
    QDeadlineTimer m_previousValid;
    bool m_keepIssuedTokens = false;
    QSet<QString> m_issuedTokens; // while they are kept
    QHash<QPair<QByteArray, QString>, Handler> m_routes;
    QHash<QPair<QByteArray, QString>, TestService::StreamHandler> m_streamRoutes;
    QSet<QString> m_openRoutes;
    QHash<QString, FaultPlan> m_faults;
    QHash<QString, int> m_delays;
    QHash<QString, quint64> m_holds; // each hold of a path gets a number of its own
    quint64 m_lastHold = 0;
    QHash<QString, Flight> m_flights;
    QList<ServiceRequest> m_requests;
    int m_drops = 0;
};
