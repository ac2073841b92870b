/*
 * Copies the JSON of service replies into plain records, field by field. Two small helpers read a
 * text or a nested object by key; they report no errors, so a caller can't tell a missing member
 * from an empty one.
 */
#include "accountrecords.h"

namespace {

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

QJsonObject member(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toObject();
}

} // namespace

SoftwareInfo softwareInfoFromJson(const QJsonObject& data)
{
    // Filled by position: the order must follow the fields of SoftwareInfo, and two swapped texts
    // would still compile.
    return {text(data, "PCVexaVersion"),     text(data, "PCVexaUpdateURL"),    text(data, "PCVexaUpdateNote"),
            text(data, "DAVadodVersion"),    text(data, "DAVadodUpdateURL"),   text(data, "DAVadodUpdateNote"),
            text(data, "DAVadod64Version"),  text(data, "DAVadod64UpdateURL"), text(data, "DAVadod64UpdateNote"),
            text(data, "MobileVersion"),     text(data, "MobileUpdateURL"),    text(data, "HelpURL"),
            text(data, "AndroidUpdateNote")};
}

UserInfo userInfoFromJson(const QJsonObject& data)
{
    // A missing nested object comes back empty, so the reads from it below give their defaults
    // without a check.
    const QJsonObject balance = member(data, "Balance");
    const QJsonObject inviter = member(data, "InviterInfo");
    const QJsonObject announcement = member(data, "Announcement");
    UserInfo info;
    info.Money = balance.value(QLatin1String("Money")).toDouble();
    info.ClaimFreeProduct = balance.value(QLatin1String("ClaimFreeProduct")).toBool();
    // Numbers are not parsed from text: "12" reads as 0, and so does a fraction such as 1.5.
    info.UID = data.value(QLatin1String("UID")).toInt();
    info.UUID = text(data, "UUID");
    info.Name = text(data, "Name");
    info.Name2 = text(data, "Name2");
    info.PCVexaName = text(inviter, "PCVexaName");
    info.PCVexaUrl = text(inviter, "PCVexaUrl");
    info.DAVadodName = text(inviter, "DAVadodName");
    info.DAVadodUrl = text(inviter, "DAVadodUrl");
    info.PCVexaQQGroup = text(inviter, "PCVexaQQGroup");
    info.DAVadodQQGroup = text(inviter, "DAVadodQQGroup");
    info.PCVexaVX = text(inviter, "PCVexaVX");
    info.DAVadodVX = text(inviter, "DAVadodVX");
    info.AnnouncementTitle = text(announcement, "Title");
    info.AnnouncementContent = text(announcement, "Content");
    return info;
}
