#include "sitepages.h"

#include "servicedevices.h"
#include "serviceuploads.h"
#include "testservice.h"

#include <QFile>
#include <QJsonArray>

// Outside any namespace: the resource's init function is global.
static QByteArray siteFile(const QString& name)
{
    Q_INIT_RESOURCE(servicepages);
    QFile file(QStringLiteral(":/testservice/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

TestService::Handler fixedFile(const QString& name, const QByteArray& contentType)
{
    ServiceReply reply;
    reply.body = siteFile(name);
    reply.contentType = contentType;
    return [reply](const ServiceRequest&) { return reply; };
}

ServiceReply exchangeDevice(ServiceDevices& devices, const ServiceRequest& request)
{
    const QString newId = devices.exchange(request.field(QStringLiteral("devicesID")));
    return newId.isEmpty() ? ServiceReply::json(QStringLiteral("设备不存在"), QJsonValue())
                           : ServiceReply::json(QStringLiteral("更换成功"), newId);
}

} // namespace

void SitePages::serveHostileAnnouncement(TestService& service)
{
    service.setRoute("GET", QStringLiteral("/announcement.html"),
                     fixedFile(QStringLiteral("hostile.html"), "text/html; charset=utf-8"));
}

void SitePages::install(TestService& service)
{
    const TestService::Handler html = fixedFile(QStringLiteral("site.html"), "text/html; charset=utf-8");
    for (const char* path : {"/", "/static/home.html", "/static/help.html", "/static/kf.html", "/announcement.html"})
        service.setRoute("GET", QString::fromLatin1(path), html);
    service.setRoute("GET", QStringLiteral("/static/site.js"),
                     fixedFile(QStringLiteral("site.js"), "application/javascript; charset=utf-8"));
    service.setRoute("GET", QStringLiteral("/pages/hostile.html"),
                     fixedFile(QStringLiteral("hostile.html"), "text/html; charset=utf-8"));
    for (const char* script : {"hostile.js", "evil-map.js"})
        service.setRoute("GET", QStringLiteral("/pages/") + QLatin1String(script),
                         fixedFile(QLatin1String(script), "application/javascript; charset=utf-8"));

    const QString reportPath = QStringLiteral("/api/test/pageReport");
    service.setOpenRoute(reportPath);
    service.setRoute("POST", reportPath, [](const ServiceRequest&) { return ServiceReply::json(QString(), QJsonValue()); });
    // The tables belong to the service, which outlives its routes.
    ServiceDevices& devices = service.devices();
    service.setRoute("POST", QStringLiteral("/api/test/exchangeDevice"),
                     [&devices](const ServiceRequest& request) { return exchangeDevice(devices, request); });
    ServiceUploads& uploads = service.uploads();
    service.setRoute("GET", QStringLiteral("/api/test/cloudFiles"), [&uploads](const ServiceRequest&) {
        return ServiceReply::json(QString(), QJsonArray::fromStringList(uploads.storedNames()));
    });
}
