/*
 * Sets up the routes of a small site on a TestService, static pages as well as the test API behind
 * them, and turns the reports those pages post into a list for tests. Static files are read once,
 * when their route is made, and then served from memory; the API handlers work on the service's
 * own device and upload tables at the time of each request. The report handler stores nothing
 * itself: pageReports reads the requests the service has recorded. serveHostileAnnouncement sets a
 * path that install sets too, so call it after install.
 */
#include "sitepages.h"

#include "servicedevices.h"
#include "serviceuploads.h"
#include "testservice.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

// Outside any namespace: the resource's init function is global.
static QByteArray siteFile(const QString& name)
{
    // Qt needs this call when the resource is linked in from a static library; repeating it does
    // no harm.
    Q_INIT_RESOURCE(servicepages);
    QFile file(QStringLiteral(":/testservice/") + name);
    // A file that cannot be opened gives an empty body rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

TestService::Handler fixedFile(const QString& name, const QByteArray& contentType)
{
    ServiceReply reply;
    reply.body = siteFile(name);
    reply.contentType = contentType;
    // The reply is captured by value, so the handler depends on nothing that ends with this
    // function.
    return [reply](const ServiceRequest&) { return reply; };
}

ServiceReply exchangeDevice(ServiceDevices& devices, const ServiceRequest& request)
{
    const QString newId = devices.exchange(request.field(QStringLiteral("devicesID")));
    // An empty id from exchange means failure; the client then gets a message and null as data.
    return newId.isEmpty() ? ServiceReply::json(QStringLiteral("设备不存在"), QJsonValue())
                           : ServiceReply::json(QStringLiteral("更换成功"), newId);
}

// What the specified-model page offers.
const QStringList phoneModels{QStringLiteral("华为 Mate 60"), QStringLiteral("小米 14"), QStringLiteral("OPPO Find X7"),
                              QStringLiteral("vivo X100"), QStringLiteral("荣耀 Magic6")};

// Every device named in "devicesID" (ids joined by ",") takes the model; none does when one is unknown.
ServiceReply specifyModel(ServiceDevices& devices, const ServiceRequest& request)
{
    const QString model = request.field(QStringLiteral("model"));
    // Empty parts are dropped: "a,,b," gives the two ids a and b, and an empty field gives none.
    const QStringList ids = request.field(QStringLiteral("devicesID")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!phoneModels.contains(model))
        return ServiceReply::json(QStringLiteral("机型不存在"), QJsonValue());
    // std::all_of is true for an empty list, so without the first test a request naming no device
    // would count as a success. Checking all ids before the first setModel is what makes the
    // change all or nothing.
    const bool known = !ids.isEmpty() && std::all_of(ids.cbegin(), ids.cend(), [&devices](const QString& id) {
                           return devices.contains(id);
                       });
    if (!known)
        return ServiceReply::json(QStringLiteral("设备不存在"), QJsonValue());
    for (const QString& id : ids)
        devices.setModel(id, model);
    return ServiceReply::json(QStringLiteral("修改成功"), QJsonValue());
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
    // One page answers all these paths. Browsers do not send the part after "#", so the hash
    // routes need no entries here.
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
    // Answers with empty data whatever was posted; the content is looked at only in pageReports.
    service.setRoute("POST", reportPath, [](const ServiceRequest&) { return ServiceReply::json(QString(), QJsonValue()); });
    // The tables belong to the service, which outlives its routes.
    ServiceDevices& devices = service.devices();
    service.setRoute("POST", QStringLiteral("/api/test/exchangeDevice"),
                     [&devices](const ServiceRequest& request) { return exchangeDevice(devices, request); });
    service.setRoute("GET", QStringLiteral("/api/test/phoneModels"), [](const ServiceRequest&) {
        return ServiceReply::json(QString(), QJsonArray::fromStringList(phoneModels));
    });
    service.setRoute("POST", QStringLiteral("/api/test/specifyModel"),
                     [&devices](const ServiceRequest& request) { return specifyModel(devices, request); });
    ServiceUploads& uploads = service.uploads();
    // The names are read on each request, so files stored after install are listed too.
    service.setRoute("GET", QStringLiteral("/api/test/cloudFiles"), [&uploads](const ServiceRequest&) {
        return ServiceReply::json(QString(), QJsonArray::fromStringList(uploads.storedNames()));
    });
}

QList<SitePages::PageReport> SitePages::pageReports(const TestService& service)
{
    QList<QPair<double, PageReport>> timed;
    for (const ServiceRequest& request : service.requests(QStringLiteral("/api/test/pageReport"))) {
        // The data may be a bare value such as "x" or 5, while QJsonDocument in Qt 5 parses only
        // an array or object at the top. In brackets, 5 becomes [5] and the first element is the
        // value; text that does not parse gives an undefined value.
        const QJsonValue data =
            QJsonDocument::fromJson("[" + request.field(QStringLiteral("data")).toUtf8() + "]").array().at(0);
        // A missing or unreadable "at" converts to 0 and sorts to the front.
        timed.append({request.field(QStringLiteral("at")).toDouble(),
                      {request.field(QStringLiteral("page")), request.field(QStringLiteral("event")), data}});
    }
    // Pages send their reports independently, so one made at 10 may arrive after one made at 12.
    // The stable sort leaves reports with equal times in the order requests() gave them.
    std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<PageReport> reports;
    for (const auto& entry : qAsConst(timed))
        reports << entry.second;
    return reports;
}
