/*
 * Plays the account side of the test service: tokens, sign-in, groups, configuration and the
 * tutor's picture. AccountRoutes::install() registers handlers that keep a reference to the
 * service and look at its account at request time, so a switch set between two calls shapes the
 * next reply. A handler reads its form fields, changes or queries the account, and wraps the
 * outcome in a ServiceReply. The group routes that change something pass through one shared
 * refusal check first, and deleting or assigning a group also reaches into the service's devices.
 */
#include "accountroutes.h"

#include "blankpicture.h"
#include "serviceaccount.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// A token the client sent just before stays valid this long after a refresh.
constexpr int previousTokenGraceMs = 60000;

ServiceReply rawJson(const QJsonObject& object)
{
    // The object is the entire body here, whereas ServiceReply::json takes a message and a data
    // value.
    ServiceReply reply;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

ServiceReply refreshToken(TestService& service)
{
    using Answer = ServiceAccount::RefreshAnswer;
    const QString token = QStringLiteral("token");
    // The three faulty answers return before renewToken() is reached, so they leave the service's
    // token as it was; NewToken alone breaks out to the renewal.
    switch (service.account().refreshAnswer()) {
    case Answer::EmptyToken:
        return rawJson({{token, QString()}});
    case Answer::NumericToken:
        // A JSON number, not text: QJsonValue::toString() gives an empty string for it, so a
        // client has to treat it as no token.
        return rawJson({{token, 12345}});
    case Answer::MissingToken:
        return rawJson({{QStringLiteral("message"), QStringLiteral("成功")}});
    case Answer::NewToken:
        break;
    }
    return rawJson({{token, service.renewToken(previousTokenGraceMs)}});
}

ServiceReply groupList(const ServiceAccount& account)
{
    // An account without groups gets an empty array, not null.
    QJsonArray groups;
    for (const auto& [id, name] : account.groups())
        groups.append(QJsonObject{{QStringLiteral("ID"), id}, {QStringLiteral("GroupName"), name}});
    return ServiceReply::json(QString(), groups);
}

// A refusal carries its text in both fields: the client reads "message" for some calls and "data" for others.
ServiceReply refusal(const QString& text)
{
    return ServiceReply::json(text, text);
}

const QString unknownGroup = QStringLiteral("分组不存在");

ServiceReply addGroup(ServiceAccount& account, const ServiceRequest& request)
{
    // The name goes on exactly as sent, with no check here for an empty or repeated one; the
    // returned ID is what the other group calls expect as groupID.
    const int id = account.addGroup(request.field(QStringLiteral("name")));
    return ServiceReply::json(QStringLiteral("创建成功"), QJsonObject{{QStringLiteral("ID"), id}});
}

ServiceReply updateGroup(ServiceAccount& account, const ServiceRequest& request)
{
    // A missing or non-numeric groupID arrives as 0, because toInt() yields 0 on failure.
    if (!account.renameGroup(request.field(QStringLiteral("groupID")).toInt(), request.field(QStringLiteral("newName"))))
        return refusal(unknownGroup);
    return ServiceReply::json(QString(), QStringLiteral("修改成功"));
}

ServiceReply deleteGroup(TestService& service, const ServiceRequest& request)
{
    const int id = request.field(QStringLiteral("groupID")).toInt();
    if (!service.account().removeGroup(id))
        return refusal(unknownGroup);
    // Done after the removal has succeeded, so an unknown id leaves the devices alone; without it
    // they would still point at a group that is gone.
    service.devices().clearGroupId(id);
    return ServiceReply::json(QString(), QStringLiteral("删除成功"));
}

bool hasGroup(const ServiceAccount& account, int id)
{
    // Kept in a local so that both iterators below belong to the same container.
    const ServiceAccount::Groups groups = account.groups();
    return std::any_of(groups.cbegin(), groups.cend(), [id](const auto& group) { return group.first == id; });
}

// Group 0 takes the devices out of their groups.
ServiceReply changeDevicesGroup(TestService& service, const ServiceRequest& request)
{
    const int id = request.field(QStringLiteral("groupID")).toInt();
    // Checked before the loop, so a request for an unknown group moves no device at all.
    if (id != 0 && !hasGroup(service.account(), id))
        return refusal(unknownGroup);
    for (const QString& deviceId : request.fields(QStringLiteral("devicesID[]")))
        service.devices().setGroupId(deviceId, id);
    return ServiceReply::json(QString(), QStringLiteral("修改成功"));
}

// The group routes refuse while the account's refusal switch is set.
void setGroupRoute(TestService& service, const QString& path, const TestService::Handler& handler)
{
    // The handler is captured by copy: the parameter refers to a temporary made for this call,
    // while the route runs much later.
    service.setRoute("POST", path, [&service, handler](const ServiceRequest& request) {
        // Asked anew on each request; an empty text means the handler may run.
        const QString refused = service.account().groupRefusal();
        return refused.isEmpty() ? handler(request) : refusal(refused);
    });
}

// GetGroupList is registered by install() without this wrapper, so groups can still be listed
// while changes to them are refused.
void installGroupRoutes(TestService& service)
{
    setGroupRoute(service, QStringLiteral("/api/user/AddGroup"),
                  [&service](const ServiceRequest& request) { return addGroup(service.account(), request); });
    setGroupRoute(service, QStringLiteral("/api/user/UpdateGroup"),
                  [&service](const ServiceRequest& request) { return updateGroup(service.account(), request); });
    setGroupRoute(service, QStringLiteral("/api/user/DeleteGroup"),
                  [&service](const ServiceRequest& request) { return deleteGroup(service, request); });
    setGroupRoute(service, QStringLiteral("/api/user/ChangeDevicesGroup"),
                  [&service](const ServiceRequest& request) { return changeDevicesGroup(service, request); });
}

ServiceReply signIn(const TestService& service, const ServiceRequest& request)
{
    // Both fields must match. A failure has its text in the message and null as data, unlike
    // refusal(), which fills both.
    if (request.field(QStringLiteral("user")) != ServiceAccount::demoUser()
        || request.field(QStringLiteral("password")) != ServiceAccount::demoPassword())
        return ServiceReply::json(QStringLiteral("账号或密码错误"), QJsonValue());
    return ServiceReply::json(QString(), QJsonObject{{QStringLiteral("token"), service.validToken()}});
}

// Looks like a QR code: 21 x 21 modules with the three corner squares, the rest from a fixed seed.
QByteArray tutorPicture()
{
    constexpr int modules = 21;
    constexpr int moduleSide = 10;
    constexpr int border = 2 * moduleSide;
    // 21 modules of 10 pixels plus a 20 pixel border on both sides make 250 x 250.
    QImage picture(modules * moduleSide + 2 * border, modules * moduleSide + 2 * border, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    auto module = [&painter](int x, int y) {
        painter.fillRect(border + x * moduleSide, border + y * moduleSide, moduleSide, moduleSide, Qt::black);
    };
    // Eight modules, not seven: each corner square is 7 wide and needs a light line around it to
    // stand out from the random modules.
    auto inFinder = [](int x, int y) { return (x < 8 && y < 8) || (x >= modules - 8 && y < 8) || (x < 8 && y >= modules - 8); };
    QRandomGenerator bits(2024);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The order of the test matters: no bit is drawn inside the corners, so swapping the
            // two halves would shift the sequence and change the picture.
            if (!inFinder(x, y) && bits.bounded(2))
                module(x, y);
        }
    }
    for (const QPoint corner : {QPoint(0, 0), QPoint(modules - 7, 0), QPoint(0, modules - 7)}) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                // Distance to the nearest edge of the 7 x 7 square. At y = 3, x = 0 gives 0 (black
                // frame), x = 1 gives 1 (left white), x = 2 and 3 give 2 and 3 (black 3 x 3
                // centre).
                const int ring = qMin(qMin(x, y), qMin(6 - x, 6 - y));
                if (ring != 1)
                    module(corner.x() + x, corner.y() + y);
            }
        }
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

} // namespace

const QString AccountRoutes::tutorPicturePath = QStringLiteral("/static/img/orvanta-vx.png");

QString AccountRoutes::tutorPictureUrl(const TestService& service)
{
    // The route is registered under the same constant, so the address and the route cannot drift
    // apart.
    return service.tlsBaseUrl() + tutorPicturePath;
}

void AccountRoutes::install(TestService& service)
{
    service.setRoute("GET", tutorPicturePath, [&service](const ServiceRequest&) {
        // Built once, on the first request for the picture whichever way the switch stands, then
        // kept for later requests.
        static const QByteArray oversized = blankPicture(QSize(20000, 20000));
        ServiceReply reply;
        reply.contentType = "image/png";
        reply.body = service.account().oversizedTutorPicture() ? oversized : tutorPicture();
        return reply;
    });
    // The service outlives its routes.
    service.setRoute("GET", QStringLiteral("/api/refreshToken"),
                     [&service](const ServiceRequest&) { return refreshToken(service); });
    service.setRoute("POST", QStringLiteral("/api/user/GetGroupList"),
                     [&service](const ServiceRequest&) { return groupList(service.account()); });
    installGroupRoutes(service);
    service.setRoute("POST", QStringLiteral("/api/user/GetConfig"), [&service](const ServiceRequest& request) {
        // The lookup reads its key from "key[]", the update below from plain "key".
        const QString value = service.account().config(request.field(QStringLiteral("key[]")));
        return ServiceReply::json(QString(), QJsonObject{{QStringLiteral("ConfigValue"), value}});
    });
    service.setRoute("POST", QStringLiteral("/api/user/UpdateConfig"), [&service](const ServiceRequest& request) {
        service.account().setConfig(request.field(QStringLiteral("key")), request.field(QStringLiteral("value")));
        return ServiceReply::json(QStringLiteral("更新成功"), QJsonValue());
    });
    const QString login = QStringLiteral("/api/user/Login");
    // A client signing in has no token yet, so the path is opened as well as routed; both calls
    // must get the same path.
    service.setOpenRoute(login);
    service.setRoute("POST", login, [&service](const ServiceRequest& request) { return signIn(service, request); });
}

// Compared as whole strings with the request paths, so an entry must match its route exactly.
const QStringList AccountRoutes::signInCalls{QStringLiteral("/api/user/GetGroupList"),
                                             QStringLiteral("/api/user/GetConfig"),
                                             QStringLiteral("/api/user/GetInfo")};

QStringList AccountRoutes::signInCallsSeen(const TestService& service)
{
    QStringList paths;
    // Repeats are kept: two sign-ins list their paths twice, which lets a test count them.
    for (const ServiceRequest& request : service.requests()) {
        if (signInCalls.contains(request.path))
            paths << request.path;
    }
    return paths;
}
