#pragma once
// Counts of one scan of the service's device list, as the status line shows them.

#include <QMetaType>

struct DeviceCount {
    int online = 0;      // rows without the offline bit
    int maintenance = 0; // rows with bit 0x10
    int expiring = 0;    // rows with bit 1
    int fault = 0;       // rows with bit 2
    int offline = 0;     // rows with bit 8

    bool operator==(const DeviceCount& other) const
    {
        return online == other.online && maintenance == other.maintenance && expiring == other.expiring &&
               fault == other.fault && offline == other.offline;
    }
};

Q_DECLARE_METATYPE(DeviceCount)

// Registered by name, so queued connections made by signal name can carry it.
inline const int deviceCountMetaTypeId = qRegisterMetaType<DeviceCount>("DeviceCount");
