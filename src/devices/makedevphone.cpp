/*
 * Builds a device object from the values of one found device, completes it while nobody else can
 * see it, then hands it over through findANewDeviceShared. connectToRegistry has to run first, or
 * the registry does not hear of the device.
 */
#include "makedevphone.h"

#include "devicemanager.h"

MakeDevPhone* MakeDevPhone::instance()
{
    static MakeDevPhone maker;
    return &maker;
}

MakeDevPhone::MakeDevPhone() = default;

void MakeDevPhone::connectToRegistry(MakeDevPhone* maker, Device::DeviceManager* registry)
{
    connect(maker, &MakeDevPhone::findANewDeviceShared, registry, &Device::DeviceManager::findANewDeviceShared,
            Qt::QueuedConnection);
}

void MakeDevPhone::foundLocalDevice(QString id, DeviceType type, QString name, QString group, int order, int CustomTypeID,
                                    const UpdateDevInfo* serviceRow)
{
    QSharedPointer<Device::DevicePhone> dev(new Device::DevicePhone(id, type, name));
    if (!group.isEmpty())
        dev->setGroup(group);
    dev->setOrder(order);
    dev->setCustomTypeID(CustomTypeID);
    // Nobody else knows the device yet: it takes the row here, without a row or tile to tell.
    if (serviceRow && dev->updateDevInfo(*serviceRow))
        dev->applyServiceRow(*serviceRow);
    // Comes after the setters and before the signal: only the object's current thread may move it,
    // and once announced it can be in use elsewhere.
    dev->moveToThread(thread());
    emit findANewDeviceShared(dev);
}
