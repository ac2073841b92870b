/*
 * Decides what the connection does with a request, from the routes, faults, delays, holds and
 * tokens configured here, and keeps a record of what arrived. receive() does its work under one
 * lock: it records the request, counts it in flight, takes a fault and picks a handler, then runs
 * the handler with the lock released. openStream() is the counterpart for stream routes and
 * consults no faults, delays or holds. Both raise the in-flight count, so finish() has to follow
 * once with the same path.
 */
#include "servicestate.h"

#include <QMutexLocker>
#include <QRandomGenerator>

namespace {

ServiceReply rawReply(const QByteArray& body)
{
    ServiceReply reply;
    reply.body = body;
    return reply;
}

ServiceReply hugeReply()
{
    // Large enough to cross every read-buffer and progress-reporting boundary of a client.
    const QByteArray filler(8 * 1024 * 1024, 'x');
    return rawReply(QByteArray(R"({"message":"成功","data":{"blob":")") + filler + QByteArray(R"("}})"));
}

ServiceAction faultAction(TestService::Fault fault)
{
    using Fault = TestService::Fault;
    ServiceAction action;
    switch (fault) {
    case Fault::Fail500:
        action.reply = ServiceReply::json(QStringLiteral("服务器内部错误"), QJsonValue());
        action.reply.status = 500;
        break;
    case Fault::BrokenJson:
        action.reply = rawReply(R"({"message": "成功", "data": )");
        break;
    case Fault::NotObject:
        action.reply = rawReply("[1,2,3]");
        break;
    case Fault::NoData:
        action.reply = rawReply(R"({"message":"成功"})");
        break;
    case Fault::Huge:
        action.reply = hugeReply();
        break;
    case Fault::Drop:
        action.kind = ServiceAction::Kind::Drop;
        break;
    case Fault::Stall:
        action.kind = ServiceAction::Kind::Stall;
        break;
    // Both leave the action as constructed, an Answer with a default reply; for None, receive()
    // then puts the handler's reply in its place.
    case Fault::EmptyBody:
    case Fault::None:
        break;
    }
    return action;
}

QString tokenOf(const ServiceRequest& request)
{
    if (request.method == "POST")
        return request.field(QStringLiteral("token"));
    return request.query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
}

ServiceReply notFound(const ServiceRequest&)
{
    ServiceReply reply = ServiceReply::json(QStringLiteral("not found"), QJsonValue());
    reply.status = 404;
    return reply;
}

ServiceReply loginExpired(const ServiceRequest&)
{
    return ServiceReply::json(QStringLiteral("登录已失效，请重新登录"), QJsonValue());
}

} // namespace

QString ServiceState::validToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_token;
}

void ServiceState::setValidToken(const QString& token)
{
    QMutexLocker lock(&m_mutex);
    m_token = token;
    m_previousToken.clear();
}

void ServiceState::keepIssuedTokens(bool kept)
{
    QMutexLocker lock(&m_mutex);
    m_keepIssuedTokens = kept;
    m_issuedTokens.clear();
}

// One predecessor at a time has a grace period: after A is renewed to B and B to C, A fails at
// once even if its time was not up, unless keepIssuedTokens(true) was in force when it was
// replaced.
QString ServiceState::renewToken(int graceMs)
{
    QMutexLocker lock(&m_mutex);
    m_previousToken = m_token;
    m_previousValid.setRemainingTime(graceMs);
    if (m_keepIssuedTokens)
        m_issuedTokens.insert(m_token);
    m_token = QStringLiteral("tok-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return m_token;
}

void ServiceState::setRoute(const QByteArray& method, const QString& path, Handler handler)
{
    QMutexLocker lock(&m_mutex);
    m_routes.insert(qMakePair(method, path), std::move(handler));
}

void ServiceState::setOpenRoute(const QString& path, bool open)
{
    QMutexLocker lock(&m_mutex);
    if (open)
        m_openRoutes.insert(path);
    else
        m_openRoutes.remove(path);
}

void ServiceState::setFault(const QString& path, Fault fault, int times)
{
    QMutexLocker lock(&m_mutex);
    if (fault == Fault::None || times == 0)
        m_faults.remove(path);
    else
        m_faults.insert(path, FaultPlan{fault, times});
}

void ServiceState::setDelay(const QString& path, int ms)
{
    QMutexLocker lock(&m_mutex);
    if (ms > 0)
        m_delays.insert(path, ms);
    else
        m_delays.remove(path);
}

void ServiceState::holdReplies(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    // A second call during a hold keeps its number, so answers already waiting stay held. A hold
    // set after a release gets a higher number, so an answer that waited on hold 1 is not caught
    // by hold 2.
    if (!m_holds.contains(path))
        m_holds.insert(path, ++m_lastHold);
}

void ServiceState::releaseReplies(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_holds.remove(path);
}

void ServiceState::dropConnections(int count)
{
    QMutexLocker lock(&m_mutex);
    // Replaces what is left of an earlier count. Negative counts become 0 because takeDrop() stops
    // at exactly 0.
    m_drops = qMax(0, count);
}

QList<ServiceRequest> ServiceState::requests(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    if (path.isEmpty())
        return m_requests;
    QList<ServiceRequest> matching;
    for (const ServiceRequest& request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void ServiceState::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
    // Requests still in flight go on counting, so the peak restarts from them: with 2 open and a
    // peak of 5 it becomes 2.
    for (Flight& flight : m_flights)
        flight.most = flight.current;
}

int ServiceState::maxInFlight(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_flights.value(path).most;
}

void ServiceState::setStreamRoute(const QByteArray& method, const QString& path, TestService::StreamHandler handler)
{
    QMutexLocker lock(&m_mutex);
    m_streamRoutes.insert(qMakePair(method, path), std::move(handler));
}

bool ServiceState::streamsBody(const ServiceRequest& head) const
{
    QMutexLocker lock(&m_mutex);
    return m_streamRoutes.contains(qMakePair(head.method, head.path));
}

std::unique_ptr<ServiceBodyReader> ServiceState::openStream(ServiceRequest& head)
{
    QMutexLocker lock(&m_mutex);
    recordLocked(head);
    Flight& flight = m_flights[head.path];
    flight.most = qMax(flight.most, ++flight.current);
    // Copied under the lock, since setStreamRoute() may replace the entry while the handler runs.
    // The route must exist, which streamsBody() tells beforehand.
    const TestService::StreamHandler handler = m_streamRoutes.value(qMakePair(head.method, head.path));
    lock.unlock();
    return handler(head);
}

bool ServiceState::takeDrop()
{
    QMutexLocker lock(&m_mutex);
    if (m_drops == 0)
        return false;
    --m_drops;
    return true;
}

void ServiceState::record(ServiceRequest& request)
{
    QMutexLocker lock(&m_mutex);
    recordLocked(request);
}

ServiceAction ServiceState::receive(ServiceRequest& request)
{
    QMutexLocker lock(&m_mutex);
    recordLocked(request);
    Flight& flight = m_flights[request.path];
    flight.most = qMax(flight.most, ++flight.current);

    // A request uses up a fault of its path whatever its method, and even where no route exists.
    // The handler is looked up regardless but runs only without a fault.
    const Fault fault = takeFaultLocked(request.path);
    const Handler handler = handlerLocked(request);
    ServiceAction action = faultAction(fault);
    action.delayMs = m_delays.value(request.path);
    action.hold = m_holds.value(request.path);
    // Handlers may call back into the service, so they run without the lock.
    lock.unlock();
    if (fault == Fault::None)
        action.reply = handler(request);
    // The longer delay wins; they are not added: 200 ms for the path and 500 ms from the reply
    // give 500.
    action.delayMs = qMax(action.delayMs, action.reply.delayMs);
    return action;
}

void ServiceState::finish(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    --m_flights[path].current;
}

bool ServiceState::holding(const QString& path, quint64 hold) const
{
    QMutexLocker lock(&m_mutex);
    // A path without a hold yields 0, so a `hold` of 0 would compare equal; ask only for an action
    // whose hold is not 0.
    return m_holds.value(path) == hold;
}

void ServiceState::recordLocked(ServiceRequest& request)
{
    const QString token = tokenOf(request);
    // Set before the append so that the stored copy carries it, and handlerLocked() relies on it.
    // The isEmpty() test matters after setValidToken(): the cleared previous token would otherwise
    // match a request without a token while the old deadline still runs.
    request.tokenValid = token == m_token || m_issuedTokens.contains(token)
        || (!m_previousToken.isEmpty() && token == m_previousToken && !m_previousValid.hasExpired());
    // A long-running service (the demo) keeps only the newest requests.
    constexpr int keptRequests = 10000;
    if (m_requests.size() >= keptRequests)
        m_requests.removeFirst();
    m_requests.append(request);
}

ServiceState::Fault ServiceState::takeFaultLocked(const QString& path)
{
    const auto it = m_faults.find(path);
    if (it == m_faults.end())
        return Fault::None;
    const Fault fault = it->fault;
    // With times at 2, the first request leaves 1 and the second reaches 0 and erases the plan,
    // still getting the fault copied above. A negative count is never lowered, so that fault stays
    // until setFault() changes it.
    if (it->times > 0 && --it->times == 0)
        m_faults.erase(it);
    return fault;
}

ServiceState::Handler ServiceState::handlerLocked(const ServiceRequest& request) const
{
    Handler handler = m_routes.value(qMakePair(request.method, request.path));
    if (!handler) // "/folder/*" serves every file of the folder
        handler = m_routes.value(qMakePair(request.method, request.path.section(QLatin1Char('/'), 0, -2) + QStringLiteral("/*")));
    // Tested before the token, so an unknown path gets 404 even when the token is stale.
    if (!handler)
        return notFound;
    const bool needsToken = request.path.startsWith(QLatin1String("/api/")) && !m_openRoutes.contains(request.path);
    if (needsToken && !request.tokenValid)
        return loginExpired;
    return handler;
}
