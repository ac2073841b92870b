#include "defaultroutes.h"

#include "assetroutes.h"
#include "deviceroutes.h"
#include "testservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

ServiceReply userInfo(const ServiceRequest&)
{
    const QJsonObject balance{{QStringLiteral("Money"), 12.5}, {QStringLiteral("ClaimFreeProduct"), true}};
    const QJsonObject user{{QStringLiteral("UUID"), DefaultRoutes::userUuid()},
                           {QStringLiteral("Name"), QStringLiteral("测试用户")},
                           {QStringLiteral("Name2"), QStringLiteral("tester")},
                           {QStringLiteral("UID"), 1001},
                           {QStringLiteral("Balance"), balance}};
    return ServiceReply::json(QString(), user);
}

ServiceReply notice(const ServiceRequest&)
{
    ServiceReply reply;
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = QStringLiteral("欢迎使用 Orvanta 云手机").toUtf8();
    return reply;
}

} // namespace

void DefaultRoutes::install(TestService& service)
{
    service.setRoute("POST", QStringLiteral("/api/user/GetInfo"), userInfo);
    const QString softwareInfo = QStringLiteral("/api/SoftwareInfo");
    service.setOpenRoute(softwareInfo);
    // The service outlives its routes, and the TLS port is only known once it has started.
    service.setRoute("GET", softwareInfo, [&service](const ServiceRequest&) {
        const QJsonObject info{{QStringLiteral("DAVadod64Version"), QStringLiteral("v3.2.54")},
                               {QStringLiteral("DAVadod64UpdateURL"),
                                QString(service.tlsBaseUrl() + QStringLiteral("/static/release/update.rar"))}};
        return ServiceReply::json(QString(), info);
    });
    service.setRoute("GET", QStringLiteral("/static/img/Notice2.txt"), notice);
    DeviceRoutes::install(service);
    AssetRoutes::install(service);
}

QString DefaultRoutes::userUuid()
{
    return QStringLiteral("u-1001");
}
