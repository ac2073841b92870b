/*
 * Picks the phones a paste goes to and computes where the tool docks, keeping no state between
 * calls.
 */
#include "cliptargets.h"

#include "devicemanager.h"
#include "plistitem.h"

ClipTargets clipPasteTargets(Device::DeviceManager* registry, bool sameKey, const QString& controlId)
{
    if (!registry)
        return {};
    ClipTargets targets;
    if (!sameKey) {
        QSharedPointer<Device::DevicePhone> docked;
        if (registry->getDeviceById(controlId, docked))
            targets << docked;
        return targets;
    }
    for (const QSharedPointer<Device::DevicePhone>& dev : registry->getDeviceList(FilterSelected, QString())) {
        const QSharedPointer<PListItem> row = dev->getListItem();
        if (row && row->isChecked() && !dev->isOffline())
            targets << dev;
    }
    return targets;
}

QPoint clipDockPosition(const QRect& controlWindow, int toolHeight)
{
    // A control window at (100, 50) of 400 by 800 and a tool 600 high give x = 500 and y = 50 +
    // 400 - 300 = 150.
    return QPoint(controlWindow.x() + controlWindow.width(),
                  controlWindow.y() + controlWindow.height() / 2 - toolHeight / 2);
}
