// The location command of the operations menu: one location for every selected phone being cast.
#include "mainwindow.h"

#include "devicemanager.h"
#include "filtertype.h"
#include "gpsfrom.h"
#include "phone.h"

void MainWindow::modifyGPS()
{
    const std::optional<GpsPoint> point = GPSFrom::chooseLocation(nullptr, QString());
    if (!point)
        return;
    // Phones without a tile (not cast) have no stream to take it.
    for (const QSharedPointer<Device::DevicePhone>& dev :
         Device::DeviceManager::instance()->getDeviceList(FilterSelectedOperable)) {
        if (const std::shared_ptr<Phone> tile = dev->getPhone())
            tile->control_pos(point->lng, point->lat);
    }
}
