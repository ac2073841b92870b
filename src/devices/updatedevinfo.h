#pragma once
// One row of the service's device list ("/api/user/GetDevicesList") as the scanner reports it.
// A plain value: it crosses threads by copy in queued signals.

#include "devicetype.h"

#include <QMetaType>
#include <QString>

struct UpdateDevInfo {
    int ID = 0;                       // the service's row id, "ID"
    QString DevicesID;                // the device id: the device's key everywhere in the client
    DeviceType type = DeviceTypeCloud;
    QString Name;
    QString group;                    // the group's display name; empty for none
    int OrdinalNumber = 0;            // order number shown as the device's number
    int Status = 0;                   // DeviceState bits
    QString ServerToken;              // empty makes the scanner scan again at its next tick
    qint64 ExpirationTime = 0;        // seconds since 1970-01-01 UTC
    int ProductType = 0;
    int ManufacturerType = 0;
    int DataCenterID = 0;
    int CustomTypeID = 0;
};

Q_DECLARE_METATYPE(UpdateDevInfo)

// Registered by name before main() wherever the type is used, so queued signals can carry it.
inline const int updateDevInfoMetaTypeId = qRegisterMetaType<UpdateDevInfo>("UpdateDevInfo");
