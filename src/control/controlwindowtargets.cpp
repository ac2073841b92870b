/*
 * Decides which devices a control window acts on and where stepping leads. The registry narrows
 * the lists first, then the helpers here check each device's checked, offline and tile state.
 * stepFrom() works on plain ids, so it needs no registry.
 */
#include "controlwindowtargets.h"

#include "devicemanager.h"
#include "phone.h"

namespace {

bool isTarget(const QSharedPointer<Device::DevicePhone>& dev)
{
    return dev->isChecked() && !dev->isOffline();
}

bool isSteppable(const QSharedPointer<Device::DevicePhone>& dev)
{
    if (!dev->isChecked() || dev->isOffline())
        return false;
    const std::shared_ptr<Phone> tile = dev->getPhone();
    // A device without a tile still counts; only a tile that exists and is hidden excludes it.
    return !tile || tile->isVisible();
}

} // namespace

DeviceList windowTargets(Device::DeviceManager* registry, const QString& id, bool sync)
{
    DeviceList list;
    if (!registry)
        return list;
    QSharedPointer<Device::DevicePhone> held;
    const bool known = registry->getDeviceById(id, held);
    if (!sync) {
        if (known)
            list << held;
        return list;
    }
    for (const QSharedPointer<Device::DevicePhone>& dev : registry->getDeviceList(FilterSelected)) {
        if (isTarget(dev))
            list << dev;
    }
    // The window's own device goes first: for id B, the list A, B, C becomes B, A, C.
    for (int i = 0; i < list.size(); ++i) {
        if (list[i]->getDeviceId() == id) {
            list.move(i, 0);
            return list;
        }
    }
    // The own device did not pass the filter, for example because it is unchecked, yet it still
    // leads the list.
    if (known)
        list.prepend(held);
    return list;
}

QStringList deviceIds(const DeviceList& devices)
{
    QStringList ids;
    for (const QSharedPointer<Device::DevicePhone>& dev : devices)
        ids << dev->getDeviceId();
    return ids;
}

QStringList steppableIds(Device::DeviceManager* registry)
{
    QStringList ids;
    if (!registry)
        return ids;
    for (const QSharedPointer<Device::DevicePhone>& dev : registry->getDeviceList(FilterVisibleOperable)) {
        if (isSteppable(dev))
            ids << dev->getDeviceId();
    }
    return ids;
}

PhoneStep stepFrom(const QStringList& ids, const QString& id, bool next)
{
    const int at = ids.indexOf(id);
    // An unknown id gives neither a step nor a message.
    if (at < 0)
        return {};
    if (next && at == ids.size() - 1)
        return {QString(), QStringLiteral("已经是最后一台！")};
    if (!next && at == 0)
        return {QString(), QStringLiteral("已经是第一台！")};
    return {ids.at(next ? at + 1 : at - 1), QString()};
}
