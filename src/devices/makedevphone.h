#pragma once
// Builds the device object of a newly scanned device and hands it to the registry through a queued signal.
// Lives on a thread of its own, where the devices it makes live too.

#include "devicephone.h"

#include <QObject>
#include <QSharedPointer>

namespace Device {
class DeviceManager;
}

class MakeDevPhone : public QObject {
    Q_OBJECT
public:
    static MakeDevPhone* instance();
    MakeDevPhone();
    // Queues the devices the maker hands over to the registry, as the client connects them.
    static void connectToRegistry(MakeDevPhone* maker, Device::DeviceManager* registry);

public slots:
    // Called directly by the scanner, on the scan thread. A device found in the service's list starts from
    // its row there (`serviceRow`), so that the registry gets it whole in one hand-over.
    void foundLocalDevice(QString id, DeviceType type, QString name, QString group, int order, int CustomTypeID,
                          const UpdateDevInfo* serviceRow = nullptr);

signals:
    void findANewDeviceShared(QSharedPointer<Device::DevicePhone> dev);
};
