/*
 * Collects the phones that an input goes to, with the held phone first and the synchronised ones
 * after it in the order of the device list.
 */
#include "controltargets.h"

#include "devicemanager.h"
#include "phone.h"

QList<std::shared_ptr<Phone>> controlTargets(const std::shared_ptr<Phone>& held, bool synchronised)
{
    QList<std::shared_ptr<Phone>> targets;
    if (!held)
        return targets;
    targets << held;
    Device::DeviceManager* registry = Device::DeviceManager::instance();
    if (!synchronised || !registry)
        return targets;
    const QString heldId = held->id();
    for (const auto& dev : registry->getDeviceList(FilterSelected, QString())) {
        // The held phone is skipped here because it is already in the list and would otherwise
        // receive each input twice.
        if (!dev->isChecked() || dev->getDeviceId() == heldId || dev->isOffline())
            continue;
        // A device without a tile gives null and is left out, so callers get no null entries.
        if (std::shared_ptr<Phone> tile = registry->getPhone(dev->getDeviceId()))
            targets << tile;
    }
    return targets;
}
