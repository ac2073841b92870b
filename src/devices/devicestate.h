#pragma once
// Status bits of a device. The first five come from the service's "Status" unchanged; DeviceGone is the
// client's own mark for a device that is not, or no longer, in the service's list.

#include <QMetaType>

enum DeviceState : qint32 {
    DeviceExpiring = 0x01,    // expires soon
    DeviceFault = 0x02,
    DeviceOffline = 0x08,
    DeviceMaintenance = 0x10, // the tile shows "设备维护中"
    DeviceExchanging = 0x20,  // device exchange in progress: left out of batch selections
    DeviceGone = 0x40,        // every list, filter and count skips it
};

Q_DECLARE_METATYPE(DeviceState)

// Registered by name before main() wherever the type is used, so queued signals can carry it.
inline const int deviceStateMetaTypeId = qRegisterMetaType<DeviceState>("DeviceState");
