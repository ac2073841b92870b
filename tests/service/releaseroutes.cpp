#include "releaseroutes.h"

#include "testservice.h"

#include <QUrl>

#include <algorithm>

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
    // A HEAD request of each path gets the headers its GET gets.
    const auto serve = [&service](const QString& path, const TestService::Handler& handler) {
        service.setRoute("GET", path, handler);
        service.setRoute("HEAD", path, handler);
    };
    serve(complete, fixed(archiveReply(archive)));
    serve(truncated, fixed(cutReply(archive, archive.size() / 2, false)));
    serve(stalled, fixed(cutReply(archive, qMin(stalledBytes, archive.size() / 2), true)));
    serve(missing, fixed(missingReply()));
    // The service outlives its routes, and its ports are only known once it has started.
    serve(redirect, [&service](const ServiceRequest&) { return ServiceReply::redirect(service.tlsBaseUrl() + complete); });
    serve(redirectHttp, [&service](const ServiceRequest&) { return ServiceReply::redirect(service.baseUrl() + complete); });
    serve(redirectOtherHost, [&service](const ServiceRequest&) {
        QUrl target(service.tlsBaseUrl() + complete);
        target.setHost(QStringLiteral("localhost"));
        return ServiceReply::redirect(target.toString());
    });
    serve(redirectOtherPort,
          [&service](const ServiceRequest&) { return ServiceReply::redirect(service.otherTlsBaseUrl() + complete); });
    serve(slow, fixed(slowReply(archive)));
}

int ReleaseRoutes::downloads(const TestService& service, const QString& path)
{
    const QList<ServiceRequest> requests = service.requests(path);
    return int(std::count_if(requests.cbegin(), requests.cend(),
                             [](const ServiceRequest& request) { return request.method == "GET"; }));
}
