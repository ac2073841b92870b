#pragma once
// Where a device comes from. Scans report only cloud devices; other values are the device object's defaults.

#include <QMetaType>

enum DeviceType : qint32 {
    DeviceTypeCloud = 3, // a device from the service's device list
};

Q_DECLARE_METATYPE(DeviceType)

// Registered by name before main() wherever the type is used, so queued signals can carry it.
inline const int deviceTypeMetaTypeId = qRegisterMetaType<DeviceType>("DeviceType");
