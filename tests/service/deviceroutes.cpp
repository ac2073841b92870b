#include "deviceroutes.h"

#include "defaultroutes.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

namespace {

const QString fetched = QStringLiteral("获取成功");

// Answers whose "data" the client does not read.
ServiceReply messageOnly(const QString& message)
{
    return ServiceReply::json(message, QJsonValue());
}

ServiceReply noSuchDevice()
{
    return messageOnly(QStringLiteral("设备不存在"));
}

ServiceReply badFields()
{
    return messageOnly(QStringLiteral("参数错误"));
}

// The text as a JSON string literal, quotes included.
QByteArray jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Written by hand rather than through QJsonObject, which sorts its keys: the client cuts the values out of the
// text by their markers and reads the port up to the "}" that closes the object, so the port has to be a bare
// number and the last member.
ServiceReply connectInfoReply(const PhoneInfo& phone)
{
    ServiceReply reply;
    reply.body = "{\"message\":" + jsonString(fetched) + ",\"data\":{\"sessionId\":" + jsonString(phone.key)
        + ",\"instanceCode\":" + jsonString(phone.id) + ",\"controlIp\":" + jsonString(phone.host)
        + ",\"controlPort\":" + QByteArray::number(phone.port) + "}}";
    return reply;
}

// Fetched without the login token: the device's server token and the user's UUID identify the phone.
ServiceReply connectInfo(const ServiceDevices& devices, const ServiceRequest& request)
{
    const QString serverToken = request.query.queryItemValue(QStringLiteral("serverToken"), QUrl::FullyDecoded);
    const QString uuid = request.query.queryItemValue(QStringLiteral("uuid"), QUrl::FullyDecoded);
    if (serverToken.isEmpty() || uuid.isEmpty())
        return badFields();
    const PhoneInfo phone = devices.phoneForServerToken(serverToken);
    if (uuid != DefaultRoutes::userUuid() || phone.id.isEmpty())
        return noSuchDevice();
    return connectInfoReply(phone);
}

// "id" is the client's screen-cast id, a QUuid in its braced text form; "type" is "1" for a start, "2" for a
// reconnect.
bool screenCastFieldsValid(const ServiceRequest& request)
{
    const QString clientId = request.field(QStringLiteral("id"));
    const QString type = request.field(QStringLiteral("type"));
    return !request.field(QStringLiteral("device_id")).isEmpty() && QUuid::fromString(clientId).toString() == clientId
        && (type == QLatin1String("1") || type == QLatin1String("2"));
}

ServiceReply screenCast(const ServiceDevices& devices, const ServiceRequest& request)
{
    if (!screenCastFieldsValid(request))
        return badFields();
    const QString deviceId = request.field(QStringLiteral("device_id"));
    if (!devices.contains(deviceId))
        return noSuchDevice();
    return messageOnly(devices.castElsewhere(deviceId) ? QStringLiteral("设备正在投屏") : QStringLiteral("可以重连"));
}

// The number must be a whole number; the name may be empty.
ServiceReply changeDevicesName(ServiceDevices& devices, const ServiceRequest& request)
{
    bool isNumber = false;
    const int order = request.field(QStringLiteral("ordinalNumber")).toInt(&isNumber);
    if (!isNumber)
        return badFields();
    if (!devices.rename(request.field(QStringLiteral("devicesID")), request.field(QStringLiteral("name")), order))
        return noSuchDevice();
    return messageOnly(QStringLiteral("修改成功"));
}

ServiceReply deviceList(const ServiceDevices& devices)
{
    ServiceReply reply = ServiceReply::json(fetched, devices.rows());
    if (const int seconds = devices.listSeconds())
        reply.bytesPerSecond = qMax(1, reply.body.size() / seconds);
    reply.stallMs = devices.listStallMs();
    return reply;
}

} // namespace

void DeviceRoutes::install(TestService& service)
{
    // The device table belongs to the service, which outlives its routes.
    ServiceDevices& devices = service.devices();
    service.setRoute("POST", QStringLiteral("/api/user/GetDevicesList"),
                     [&devices](const ServiceRequest&) { return deviceList(devices); });
    const QString connectInfoPath = QStringLiteral("/api/davezaziv/getPhoneConnectInfo");
    service.setOpenRoute(connectInfoPath);
    service.setRoute("GET", connectInfoPath,
                     [&devices](const ServiceRequest& request) { return connectInfo(devices, request); });
    service.setRoute("POST", QStringLiteral("/api/user/v2/DeviceScreenCast"),
                     [&devices](const ServiceRequest& request) { return screenCast(devices, request); });
    service.setRoute("POST", QStringLiteral("/api/user/changeDevicesName"),
                     [&devices](const ServiceRequest& request) { return changeDevicesName(devices, request); });
}
