#pragma once

#include <QString>

// The signed-in user, as the user-information call returns it.
struct UserInfo {
    double Money = 0;
    bool ClaimFreeProduct = false;
    int UID = 0;
    QString UUID;
    QString Name;
    QString Name2;
    QString PCVexaName;
    QString PCVexaUrl;
    QString DAVadodName;
    QString DAVadodUrl;
    QString PCVexaQQGroup;
    QString DAVadodQQGroup;
    QString PCVexaVX;
    QString DAVadodVX;
    QString AnnouncementTitle;
    QString AnnouncementContent;
};
