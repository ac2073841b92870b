#include "releaseroutes.h"

#include "testservice.h"

#include <QUrl>

namespace {

// What a stalled download delivers before it goes quiet.
constexpr int stalledBytes = 4 * 1024;
// The slow download takes about this long, so a progress bar shows several steps.
constexpr int slowSeconds = 5;

ServiceReply archiveReply(const QByteArray& archive)
{
    ServiceReply reply;
    reply.body = archive;
    reply.contentType = "application/octet-stream";
    return reply;
}

ServiceReply cutReply(const QByteArray& archive, int sentBytes, bool holdOpen)
{
    ServiceReply reply = archiveReply(archive);
    reply.sentBytes = sentBytes;
    reply.holdOpen = holdOpen;
    return reply;
}

ServiceReply slowReply(const QByteArray& archive)
{
    ServiceReply reply = archiveReply(archive);
    reply.bytesPerSecond = qMax(1, archive.size() / slowSeconds);
    return reply;
}

ServiceReply missingReply()
{
    ServiceReply reply;
    reply.status = 404;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<html><head><title>404 Not Found</title></head><body><h1>404 Not Found</h1></body></html>\n";
    return reply;
}

// The same answer to every request.
TestService::Handler fixed(const ServiceReply& reply)
{
    return [reply](const ServiceRequest&) { return reply; };
}

} // namespace

QStringList ReleaseRoutes::paths()
{
    return {complete, truncated, stalled, missing, redirect, redirectHttp, redirectOtherHost, redirectOtherPort, slow};
}

void ReleaseRoutes::install(TestService& service, const QByteArray& archive)
{
    service.setRoute("GET", complete, fixed(archiveReply(archive)));
    service.setRoute("GET", truncated, fixed(cutReply(archive, archive.size() / 2, false)));
    service.setRoute("GET", stalled, fixed(cutReply(archive, qMin(stalledBytes, archive.size() / 2), true)));
    service.setRoute("GET", missing, fixed(missingReply()));
    // The service outlives its routes, and its ports are only known once it has started.
    service.setRoute("GET", redirect, [&service](const ServiceRequest&) {
        return ServiceReply::redirect(service.tlsBaseUrl() + complete);
    });
    service.setRoute("GET", redirectHttp, [&service](const ServiceRequest&) {
        return ServiceReply::redirect(service.baseUrl() + complete);
    });
    service.setRoute("GET", redirectOtherHost, [&service](const ServiceRequest&) {
        QUrl target(service.tlsBaseUrl() + complete);
        target.setHost(QStringLiteral("localhost"));
        return ServiceReply::redirect(target.toString());
    });
    service.setRoute("GET", redirectOtherPort, [&service](const ServiceRequest&) {
        return ServiceReply::redirect(service.otherTlsBaseUrl() + complete);
    });
    service.setRoute("GET", slow, fixed(slowReply(archive)));
}
