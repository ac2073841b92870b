#include "accountroutes.h"

#include "serviceaccount.h"
#include "testservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A token the client sent just before stays valid this long after a refresh.
constexpr int previousTokenGraceMs = 60000;

ServiceReply rawJson(const QJsonObject& object)
{
    ServiceReply reply;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

ServiceReply refreshToken(TestService& service)
{
    using Answer = ServiceAccount::RefreshAnswer;
    const QString token = QStringLiteral("token");
    switch (service.account().refreshAnswer()) {
    case Answer::EmptyToken:
        return rawJson({{token, QString()}});
    case Answer::NumericToken:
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
    QJsonArray groups;
    for (const auto& [id, name] : account.groups())
        groups.append(QJsonObject{{QStringLiteral("ID"), id}, {QStringLiteral("GroupName"), name}});
    return ServiceReply::json(QString(), groups);
}

ServiceReply signIn(const TestService& service, const ServiceRequest& request)
{
    if (request.field(QStringLiteral("user")) != ServiceAccount::demoUser()
        || request.field(QStringLiteral("password")) != ServiceAccount::demoPassword())
        return ServiceReply::json(QStringLiteral("账号或密码错误"), QJsonValue());
    return ServiceReply::json(QString(), QJsonObject{{QStringLiteral("token"), service.validToken()}});
}

} // namespace

void AccountRoutes::install(TestService& service)
{
    // The service outlives its routes.
    service.setRoute("GET", QStringLiteral("/api/refreshToken"),
                     [&service](const ServiceRequest&) { return refreshToken(service); });
    service.setRoute("POST", QStringLiteral("/api/user/GetGroupList"),
                     [&service](const ServiceRequest&) { return groupList(service.account()); });
    service.setRoute("POST", QStringLiteral("/api/user/GetConfig"), [&service](const ServiceRequest& request) {
        const QString value = service.account().config(request.field(QStringLiteral("key[]")));
        return ServiceReply::json(QString(), QJsonObject{{QStringLiteral("ConfigValue"), value}});
    });
    service.setRoute("POST", QStringLiteral("/api/user/UpdateConfig"), [&service](const ServiceRequest& request) {
        service.account().setConfig(request.field(QStringLiteral("key")), request.field(QStringLiteral("value")));
        return ServiceReply::json(QStringLiteral("更新成功"), QJsonValue());
    });
    const QString login = QStringLiteral("/api/user/Login");
    service.setOpenRoute(login);
    service.setRoute("POST", login, [&service](const ServiceRequest& request) { return signIn(service, request); });
}

const QStringList AccountRoutes::signInCalls{QStringLiteral("/api/user/GetGroupList"),
                                             QStringLiteral("/api/user/GetConfig"),
                                             QStringLiteral("/api/user/GetInfo")};

QStringList AccountRoutes::signInCallsSeen(const TestService& service)
{
    QStringList paths;
    for (const ServiceRequest& request : service.requests()) {
        if (signInCalls.contains(request.path))
            paths << request.path;
    }
    return paths;
}
