#include "assetroutes.h"

#include "phonefarm.h"
#include "serviceapps.h"
#include "servicedevices.h"
#include "servicescreenshots.h"
#include "testservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString done = QStringLiteral("操作成功");

ServiceReply noSuchDevice()
{
    return ServiceReply::json(QStringLiteral("设备不存在"), QJsonValue());
}

// True when there are ids and each names a device of the account.
bool allKnown(const ServiceDevices& devices, const QStringList& ids)
{
    return !ids.isEmpty() && std::all_of(ids.cbegin(), ids.cend(), [&devices](const QString& id) {
               return devices.contains(id);
           });
}

// The list text with one more part that holds only a package and a name.
QString withTwoFieldPart(const QString& listText)
{
    QJsonArray parts = QJsonDocument::fromJson(listText.toUtf8()).array();
    parts.append(QStringLiteral("com.example.half|半条"));
    return QString::fromUtf8(QJsonDocument(parts).toJson(QJsonDocument::Compact));
}

// The list of one device as the tests' switches shape it: refused, late, or with a part of two fields.
ServiceReply switchedAppList(const ServiceApps& apps, const QString& device)
{
    const ServiceApps::ListSwitches switches = apps.listSwitches();
    if (device == switches.refusedDevice)
        return ServiceReply::json(QStringLiteral("设备离线"), QJsonValue());
    const QString text = apps.listText(device);
    ServiceReply reply = ServiceReply::json(QStringLiteral("获取成功"), switches.twoFieldPart ? withTwoFieldPart(text) : text);
    if (device == switches.lateDevice)
        reply.delayMs = switches.lateMs;
    return reply;
}

ServiceReply appList(TestService& service, const ServiceRequest& request)
{
    // Any id names a phone with the default apps, so tests need no device rows for the list.
    const QString device = request.field(QStringLiteral("device"));
    if (device.isEmpty())
        return noSuchDevice();
    return switchedAppList(service.apps(), device);
}

// Success and refusals alike come with an empty "message"; "data" tells them apart.
ServiceReply appOps(TestService& service, const ServiceRequest& request)
{
    const QStringList ids = request.fields(QStringLiteral("device[]"));
    const QString package = request.field(QStringLiteral("pkg_name"));
    const int type = request.field(QStringLiteral("type")).toInt();
    if (ids.isEmpty())
        return ServiceReply::json(QString(), QStringLiteral("设备不存在"));
    const bool needsPackage = type != 4; // clearing memory acts on every app
    if ((needsPackage && package.isEmpty()) || type < 1 || type > 4)
        return ServiceReply::json(QString(), QStringLiteral("参数错误"));
    if (type == 3) {
        for (const QString& id : ids)
            service.apps().uninstall(id, package);
    }
    return ServiceReply::json(QString(), done);
}

// New device, factory reset and reboot: a reboot drops the phone's stream once.
TestService::Handler deviceCommand(TestService& service, bool reboots)
{
    return [&service, reboots](const ServiceRequest& request) {
        const QStringList ids = request.fields(QStringLiteral("devicesID[]"));
        if (!allKnown(service.devices(), ids))
            return noSuchDevice();
        for (const QString& id : ids) {
            const QString phone = service.devices().phoneId(id);
            if (reboots && !phone.isEmpty())
                service.phones().setFault(phone, PhoneFarm::Fault::DropNow);
        }
        return ServiceReply::json(done, QString());
    };
}

QJsonObject screenshotItem(TestService& service, const QString& device)
{
    using Task = ServiceScreenshots::Task;
    ServiceScreenshots& shots = service.screenshots();
    const Task task = shots.task();
    QString url;
    if (task == Task::Ready && !shots.withoutAddress(device)) {
        url = service.tlsBaseUrl() + QStringLiteral("/shots/") + shots.shotFile(device);
        if (shots.addressQuery())
            url += QStringLiteral("?e=1700000000&sign=0f3a");
    }
    const bool ready = task != Task::NotReady;
    const QString taskId = QStringLiteral("T-%1-%2").arg(device).arg(shots.shot());
    const QString desc = ready ? QStringLiteral("完成") : QStringLiteral("处理中");
    return {{QStringLiteral("Device"), device},
            {QStringLiteral("TaskId"), taskId},
            {QStringLiteral("TaskStatus"), ready ? 1 : 0},
            {QStringLiteral("StatusDesc"), desc},
            {QStringLiteral("Url"), url},
            {QStringLiteral("ExpireTime"), double(shots.expireTime())}};
}

ServiceReply screenshotUrls(TestService& service, const ServiceRequest& request)
{
    const QString refusal = service.screenshots().refusal();
    if (!refusal.isEmpty())
        return ServiceReply::json(QString(), QJsonObject{{QStringLiteral("msg"), refusal}});
    QJsonArray items;
    for (const QString& device : request.fields(QStringLiteral("device_id[]")))
        items.append(screenshotItem(service, device));
    return ServiceReply::json(QString(), items);
}

// The device's simulated phone as it looks now; the host's own picture for a device without a phone.
QByteArray currentPicture(TestService& service, const ServiceRequest& request)
{
    const QString device = request.path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0); // of any address
    const QString phone = service.devices().phoneId(device);
    const QImage picture = phone.isEmpty() ? QImage() : service.phones().currentPicture(phone);
    return picture.isNull() ? service.screenshots().picture() : ServiceScreenshots::png(picture);
}

// A whole picture is named as the host's validators name it, and a request naming the picture it would serve gets
// 304 without the body.
void answerConditionally(ServiceScreenshots& shots, const ServiceRequest& request, ServiceReply& reply)
{
    using Validators = ServiceScreenshots::Validators;
    if (reply.status != 200 || reply.body.isEmpty() || reply.sentBytes >= 0)
        return;
    QByteArray name;
    QByteArray nameHeader = "ETag";
    QByteArray askHeader = "If-None-Match";
    switch (shots.validators()) {
    case Validators::None:
        return;
    case Validators::StableEtag:
        name = shots.etagFor(reply.body);
        break;
    case Validators::ChangingEtag:
        name = shots.changingEtag();
        break;
    case Validators::SharedEtag:
        name = "\"shared\"";
        break;
    case Validators::LastModified:
        name = shots.lastModifiedFor(reply.body);
        nameHeader = "Last-Modified";
        askHeader = "If-Modified-Since"; // the date as given, as a web server compares it by default
        break;
    }
    reply.headers.append({nameHeader, name});
    const QByteArray asked = request.header(askHeader);
    if (!asked.isEmpty() && asked.contains(name)) {
        reply.status = 304;
        reply.body.clear();
    }
}

ServiceReply servedPicture(TestService& service, const ServiceRequest& request)
{
    using Host = ServiceScreenshots::Host;
    ServiceReply reply;
    reply.contentType = "image/png";
    const Host host = service.screenshots().host();
    switch (host) {
    case Host::AbsurdSize:
        reply.body = ServiceScreenshots::pngAnnouncing(QSize(60000, 60000));
        break;
    case Host::Served:
        reply.body = service.screenshots().servedBytes();
        reply.keepAlive = true;
        break;
    case Host::NotFound:
        reply.status = 404;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = "<html><body><h1>404 Not Found</h1></body></html>";
        break;
    case Host::EmptyBody:
        break;
    case Host::CutOff:
        reply.body = currentPicture(service, request);
        reply.sentBytes = reply.body.size() / 2;
        break;
    case Host::RedirectToHttp:
        if (request.tls)
            return ServiceReply::redirect(service.baseUrl() + request.path);
        reply.body = currentPicture(service, request); // the plain-http side serves the picture
        break;
    case Host::Stall:
    case Host::ServedStalling:
        reply.body = host == Host::Stall ? currentPicture(service, request) : service.screenshots().servedBytes();
        reply.sentBytes = qMin(1024, reply.body.size());
        reply.holdOpen = true;
        break;
    case Host::Slow:
        reply.body = currentPicture(service, request);
        reply.bytesPerSecond = qMax(1, reply.body.size()); // about a second per picture
        reply.keepAlive = true;
        break;
    case Host::Normal:
        reply.body = currentPicture(service, request);
        reply.keepAlive = true; // as a picture host's web server does
        break;
    }
    answerConditionally(service.screenshots(), request, reply);
    return reply;
}

ServiceReply screenshotPicture(TestService& service, const ServiceRequest& request)
{
    const ServiceReply reply = servedPicture(service, request);
    service.screenshots().countServed(reply.sentBytes >= 0 ? reply.sentBytes : reply.body.size(), reply.status);
    return reply;
}

// Binds a handler of (service, request) to the service, which outlives its routes.
TestService::Handler bound(TestService& service, ServiceReply (*handler)(TestService&, const ServiceRequest&))
{
    return [&service, handler](const ServiceRequest& request) { return handler(service, request); };
}

} // namespace

void AssetRoutes::install(TestService& service)
{
    service.setRoute("POST", QStringLiteral("/api/assets/GetAppList"), bound(service, appList));
    service.setRoute("POST", QStringLiteral("/api/assets/AppOps"), bound(service, appOps));
    service.setRoute("POST", QStringLiteral("/api/davezaziv/DeviceNew"), deviceCommand(service, false));
    service.setRoute("POST", QStringLiteral("/api/davezaziv/DeviceRest"), deviceCommand(service, false));
    service.setRoute("POST", QStringLiteral("/api/davezaziv/DeviceRestart"), deviceCommand(service, true));
    service.setRoute("POST", QStringLiteral("/api/assets/GetScreenshotUrl"), bound(service, screenshotUrls));
    service.setRoute("GET", QStringLiteral("/shots/*"), bound(service, screenshotPicture));
}
