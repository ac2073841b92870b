#include "makedevphone.h"

MakeDevPhone* MakeDevPhone::instance()
{
    static MakeDevPhone maker;
    return &maker;
}

MakeDevPhone::MakeDevPhone() = default;

void MakeDevPhone::foundLocalDevice(QString id, DeviceType type, QString name, QString group, int order, int CustomTypeID)
{
    QSharedPointer<Device::DevicePhone> dev(new Device::DevicePhone(id, type, name));
    if (!group.isEmpty())
        dev->setGroup(group);
    dev->setOrder(order);
    dev->setCustomTypeID(CustomTypeID);
    dev->moveToThread(thread());
    emit findANewDeviceShared(dev);
}
