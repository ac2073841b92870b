#pragma once
// How a window that outlives start-up order reaches the device registry: the one a test gave it, else the
// process's registry at the moment of use (it may not exist yet when the window is built).

#include "devicemanager.h"

#include <QPointer>

namespace Device {

class RegistryRef {
public:
    void set(DeviceManager* registry)
    {
        own = registry;
        given = true;
    }
    // GUI thread; null while there is no registry (or the given one is gone).
    DeviceManager* get() const { return given ? own.data() : DeviceManager::instance(); }

private:
    QPointer<DeviceManager> own;
    bool given = false;
};

} // namespace Device
