/*
 * Fetches the software information and the user's record through request(), repeating failed
 * attempts, and converts the "data" object into the caller's struct.
 */
#include "accountrecords.h"
#include "httpapiclient.h"

#include <QJsonObject>

namespace {

constexpr int accountAttempts = 3;
constexpr int accountTimeoutMs = 3000;

// The "data" object of the first successful attempt.
bool requestData(HttpApiClient& client, const QString& path, bool get, QJsonObject& data, QString& message)
{
    for (int attempt = 0; attempt < accountAttempts; ++attempt) {
        QJsonDocument reply;
        // Set anew for each attempt: request() has replaced "get" with its message, and a repeat
        // without it would become a POST with the token.
        message = get ? QStringLiteral("get") : QString();
        if (client.request(path, {}, reply, message, accountTimeoutMs)) {
            // A missing "data" gives an empty object and still ends the loop as a success.
            data = reply.object().value(QLatin1String("data")).toObject();
            return true;
        }
    }
    return false;
}

} // namespace

bool HttpApiClient::apiSoftwareInfo(SoftwareInfo& info, QString& message)
{
    QJsonObject data;
    if (!requestData(*this, QStringLiteral("/api/SoftwareInfo"), true, data, message))
        return false;
    info = softwareInfoFromJson(data);
    return true;
}

bool HttpApiClient::apiGetUserInfo(UserInfo& info, QString& message)
{
    QJsonObject data;
    if (!requestData(*this, QStringLiteral("/api/user/GetInfo"), false, data, message))
        return false;
    info = userInfoFromJson(data);
    return true;
}
