/*
 * Turns the form fields of three POST routes into calls on the service's one ServiceUploads object
 * and wraps what comes back as JSON replies. The handlers keep no state of their own: tokens,
 * pushes and task states are that object's business. A token or push request that fails its field
 * check is answered before the object is called, so it leaves nothing behind there.
 */
#include "uploadroutes.h"

#include "serviceuploads.h"
#include "testservice.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

ServiceReply badFields()
{
    return ServiceReply::json(QStringLiteral("参数错误"), QJsonValue());
}

// Empty (the client could not read the file) or 32 lower-case hexadecimal digits.
bool isMd5Text(const QString& md5)
{
    // Static, so the pattern is compiled on the first call and reused by later ones.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    return md5.isEmpty() || hex.match(md5).hasMatch();
}

ServiceReply uploadToken(ServiceUploads& uploads, const ServiceRequest& request)
{
    const QString name = request.field(QStringLiteral("fileName"));
    const QString md5 = request.field(QStringLiteral("md5"));
    if (name.isEmpty() || !isMd5Text(md5))
        return badFields();
    const ServiceUploads::Token token = uploads.uploadToken(name, md5);
    const QJsonObject extra{{QStringLiteral("size_limit"), uploads.sizeLimit()},
                            {QStringLiteral("can_instant_upload"), token.instant}};
    return ServiceReply::json(QStringLiteral("获取成功"), token.token, extra);
}

ServiceReply uploadToMobile(ServiceUploads& uploads, const ServiceRequest& request)
{
    const QString name = request.field(QStringLiteral("fileName"));
    const QString autoInstall = request.field(QStringLiteral("autoInstall"));
    // "1" becomes true and "2" false for push(). A missing or other value is refused instead of
    // being taken as "do not install".
    if (name.isEmpty() || (autoInstall != QLatin1String("1") && autoInstall != QLatin1String("2")))
        return badFields();
    const ServiceUploads::Push push =
        uploads.push(name, request.fields(QStringLiteral("devicesID[]")), autoInstall == QLatin1String("1"));
    // A non-empty refusal text becomes the reply's message, with null data. Task ids go out only
    // when there is no refusal.
    if (!push.refusal.isEmpty())
        return ServiceReply::json(push.refusal, QJsonValue());
    return ServiceReply::json(QStringLiteral("推送成功"), QJsonArray::fromStringList(push.taskIds));
}

ServiceReply taskInfo(ServiceUploads& uploads, const ServiceRequest& request)
{
    QJsonArray items;
    // There is no field check here: the ids go to poll() as received, and the array gets one
    // object for each state it returns, in that order.
    for (const ServiceUploads::TaskState& task : uploads.poll(request.fields(QStringLiteral("taskID[]"))))
        items.append(QJsonObject{{QStringLiteral("taskId"), task.taskId},
                                 {QStringLiteral("padCode"), task.deviceId},
                                 {QStringLiteral("taskStatus"), task.status},
                                 {QStringLiteral("taskResult"), task.result}});
    return ServiceReply::json(QStringLiteral("获取成功"), items);
}

// The uploads belong to the service, which outlives its routes.
TestService::Handler bound(ServiceUploads& uploads, ServiceReply (*handler)(ServiceUploads&, const ServiceRequest&))
{
    // The handler pointer is captured by value, because the parameter is gone once bound()
    // returns.
    return [&uploads, handler](const ServiceRequest& request) { return handler(uploads, request); };
}

} // namespace

void UploadRoutes::install(TestService& service)
{
    ServiceUploads& uploads = service.uploads();
    service.setRoute("POST", QStringLiteral("/api/upload/v2/GetUploadToken"), bound(uploads, uploadToken));
    service.setRoute("POST", QStringLiteral("/api/upload/v2/UploadToMobile"), bound(uploads, uploadToMobile));
    service.setRoute("POST", QStringLiteral("/api/upload/GetTaskInfo"), bound(uploads, taskInfo));
}
