#pragma once
// How the screenshot cache sees a registry's devices.

#include "pimagescache.h"

namespace Device {

class DeviceManager;

// Unknown for ids the registry lacks, Gone for devices no longer in the service list, Listed otherwise.
// The registry must outlive the lookup: reset the cache's lookup before it goes.
PImagesCache::DeviceLookup thumbnailLookup(DeviceManager* registry);

} // namespace Device
