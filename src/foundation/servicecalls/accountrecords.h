#pragma once
// The account records read from the "data" object of their service replies; a missing member or one of
// another type reads as 0, false or an empty text.

#include "softwareinfo.h"
#include "userinfo.h"

#include <QJsonObject>

SoftwareInfo softwareInfoFromJson(const QJsonObject& data);
UserInfo userInfoFromJson(const QJsonObject& data);
