#pragma once
// A registry over a real list view and wall, with devices handed over as the maker does and rows applied as
// the scanner reports them.

#include "devicemanager.h"
#include "devicepool.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "plistview.h"

#include <QThreadPool>

#include <memory>

struct RegistryFixture {
    PListView listView;
    PhonePanel panel;
    std::unique_ptr<Device::DeviceManager> registry = std::make_unique<Device::DeviceManager>(&listView, &panel);

    // Device tasks still running use devices the registry holds: they end before it goes.
    ~RegistryFixture()
    {
        if (!registry)
            return; // already taken down by its owner
        registry->stopReconnectWorker();
        devicePool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
    }

    static UpdateDevInfo row(const QString& id, int order, int indexID, int status = 0, const QString& group = QString())
    {
        UpdateDevInfo r;
        r.ID = indexID;
        r.DevicesID = id;
        r.Name = QStringLiteral("name ") + id;
        r.group = group;
        r.OrdinalNumber = order;
        r.Status = status;
        r.ServerToken = QStringLiteral("token-") + id;
        return r;
    }

    QSharedPointer<Device::DevicePhone> add(const UpdateDevInfo& r) { return addTo(*registry, r); }

    static QSharedPointer<Device::DevicePhone> addTo(Device::DeviceManager& registry, const UpdateDevInfo& r)
    {
        QSharedPointer<Device::DevicePhone> dev(new Device::DevicePhone(r.DevicesID, DeviceTypeCloud, r.Name));
        registry.findANewDeviceShared(dev);
        registry.updateDeviceInfo(r);
        return dev;
    }

    QSharedPointer<Device::DevicePhone> device(const QString& id)
    {
        QSharedPointer<Device::DevicePhone> dev;
        registry->getDeviceById(id, dev);
        return dev;
    }

    QStringList ids(FilterType filter, const QString& text = QString())
    {
        QStringList found;
        for (const QSharedPointer<Device::DevicePhone>& dev : registry->getDeviceList(filter, text))
            found << dev->getDeviceId();
        return found;
    }
};
