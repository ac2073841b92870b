/*
 * Gives the test service its full default set of routes. It answers user information, software
 * versions and a text notice itself, then lets the device, asset, account, upload and web page
 * groups add theirs. User information is put together at each request from the account's current
 * state, while the version reply uses the values given to announceVersion() when the route was
 * set.
 */
#include "defaultroutes.h"

#include "assetroutes.h"
#include "accountroutes.h"
#include "deviceroutes.h"
#include "releaseroutes.h"
#include "serviceaccount.h"
#include "testservice.h"
#include "uploadroutes.h"
#include "webpages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

ServiceReply userInfo(TestService& service)
{
    const ServiceAccount& account = service.account();
    // An empty address stands for an account without a tutor code; the member itself is still
    // sent.
    const QString tutorCode = account.tutorCode() ? AccountRoutes::tutorPictureUrl(service) : QString();
    // The amount has a fraction, so a client that reads it as an integer would show up.
    const QJsonObject balance{{QStringLiteral("Money"), 12.5}, {QStringLiteral("ClaimFreeProduct"), true}};
    const QJsonObject inviter{{QStringLiteral("PCVexaName"), QStringLiteral("Vexa 客服")},
                              {QStringLiteral("PCVexaUrl"), QStringLiteral("https://vexa.example/kf")},
                              {QStringLiteral("DAVadodName"), QStringLiteral("Orvanta云手机 · 演示")},
                              {QStringLiteral("DAVadodUrl"), QStringLiteral("https://orvanta.example/kf")},
                              {QStringLiteral("PCVexaQQGroup"), QStringLiteral("10001")},
                              {QStringLiteral("DAVadodQQGroup"), QStringLiteral("10002")},
                              {QStringLiteral("PCVexaVX"), QStringLiteral("/static/img/vexa-vx.png")},
                              {QStringLiteral("DAVadodVX"), tutorCode}};
    // The announcement is a pair, title first and content second; it and the tutor code are the
    // parts of this reply that follow the account, the rest being fixed.
    const QJsonObject announcement{{QStringLiteral("Title"), account.announcement().first},
                                   {QStringLiteral("Content"), account.announcement().second}};
    const QJsonObject user{{QStringLiteral("UUID"), DefaultRoutes::userUuid()},
                           {QStringLiteral("Name"), QStringLiteral("测试用户")},
                           {QStringLiteral("Name2"), QStringLiteral("tester")},
                           {QStringLiteral("UID"), 1001},
                           {QStringLiteral("Balance"), balance},
                           {QStringLiteral("InviterInfo"), inviter},
                           {QStringLiteral("Announcement"), announcement}};
    return ServiceReply::json(QString(), user);
}

// Every member of the software information; this program's version is an integer text.
QJsonObject softwareInfo(const QString& version, const QString& releaseUrl)
{
    // Two members vary, DAVadod64Version and DAVadod64UpdateURL. The others are constants with
    // version texts of another form, such as "v3.2.50", so reading the wrong member gives a
    // visibly different value.
    return {{QStringLiteral("PCVexaVersion"), QStringLiteral("v2.1.0")},
            {QStringLiteral("PCVexaUpdateURL"), QStringLiteral("https://vexa.example/pc.zip")},
            {QStringLiteral("PCVexaUpdateNote"), QStringLiteral("修复已知问题")},
            {QStringLiteral("DAVadodVersion"), QStringLiteral("v3.2.50")},
            {QStringLiteral("DAVadodUpdateURL"), QStringLiteral("https://orvanta.example/x86.zip")},
            {QStringLiteral("DAVadodUpdateNote"), QStringLiteral("32 位版本")},
            {QStringLiteral("DAVadod64Version"), version},
            {QStringLiteral("DAVadod64UpdateURL"), releaseUrl},
            {QStringLiteral("DAVadod64UpdateNote"), QStringLiteral("当前版本")},
            {QStringLiteral("MobileVersion"), QStringLiteral("1.8.0")},
            {QStringLiteral("MobileUpdateURL"), QStringLiteral("https://orvanta.example/app.apk")},
            {QStringLiteral("HelpURL"), QStringLiteral("https://orvanta.example/help")},
            {QStringLiteral("AndroidUpdateNote"), QStringLiteral("新增批量粘贴")}};
}

ServiceReply notice(const ServiceRequest&)
{
    ServiceReply reply;
    // The charset has to agree with toUtf8() below, or the Chinese text would be garbled. This
    // body is plain text, with no JSON around it.
    reply.contentType = "text/plain; charset=utf-8";
    reply.body = QStringLiteral("欢迎使用 Orvanta 云手机").toUtf8();
    return reply;
}

} // namespace

void DefaultRoutes::install(TestService& service)
{
    service.setRoute("POST", QStringLiteral("/api/user/GetInfo"), [&service](const ServiceRequest&) { return userInfo(service); });
    const QString softwareInfoPath = QStringLiteral("/api/SoftwareInfo");
    // Opened here and not in announceVersion(), which sets the handler alone; the path must equal
    // the one written there.
    service.setOpenRoute(softwareInfoPath);
    // No archive address is passed, so the reply points to the service's own archive.
    announceVersion(service, currentVersion());
    service.setRoute("GET", QStringLiteral("/static/img/Notice2.txt"), notice);
    DeviceRoutes::install(service);
    AssetRoutes::install(service);
    AccountRoutes::install(service);
    UploadRoutes::install(service);
    WebPages::install(service);
}

QString DefaultRoutes::currentVersion()
{
    // Digits only, without "v" or dots, to suit the integer form this program's version has in the
    // software information.
    return QStringLiteral("30254");
}

// The version and address are captured by copy, since the caller's strings may be gone when a
// request arrives. The service is captured by reference.
void DefaultRoutes::announceVersion(TestService& service, const QString& version, const QString& archiveUrl)
{
    // The service outlives its routes, and the TLS port is only known once it has started.
    service.setRoute("GET", QStringLiteral("/api/SoftwareInfo"), [&service, version, archiveUrl](const ServiceRequest&) {
        // Worked out per request: an empty archiveUrl becomes the TLS base address followed by
        // ReleaseRoutes::complete, and a given one is sent unchanged.
        const QString url = archiveUrl.isEmpty() ? service.tlsBaseUrl() + ReleaseRoutes::complete : archiveUrl;
        return ServiceReply::json(QString(), softwareInfo(version, url));
    });
}

QString DefaultRoutes::userUuid()
{
    // userInfo() sends this same value as "UUID", so a test can compare against it without
    // repeating the text.
    return QStringLiteral("u-1001");
}
