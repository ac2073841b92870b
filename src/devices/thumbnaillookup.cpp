/*
 * Answers the screenshot cache's status question by asking the registry afresh on each call;
 * nothing is remembered between calls.
 */
#include "thumbnaillookup.h"

#include "devicemanager.h"
#include "devicestate.h"

namespace Device {

PImagesCache::DeviceLookup thumbnailLookup(DeviceManager* registry)
{
    return [registry](const QString& id) {
        QSharedPointer<DevicePhone> device;
        if (!registry->getDeviceById(id, device))
            return PImagesCache::DeviceStatus::Unknown;
        // Tests the one bit, so other state bits set beside it don't matter.
        const bool gone = (device->getDeviceState() & DeviceGone) != 0;
        return gone ? PImagesCache::DeviceStatus::Gone : PImagesCache::DeviceStatus::Listed;
    };
}

} // namespace Device
