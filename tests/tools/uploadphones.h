#pragma once
// The phones of a transfer job: the process's registry over a real list view and wall (the dialog asks the
// process's registry), holding rows without simulated phones, each selected as the user would tick it.

#include "registryfixture.h"

#include <QCoreApplication>

struct UploadPhones {
    RegistryFixture fixture;

    UploadPhones()
    {
        fixture.registry.reset();
        Device::DeviceManager::create(&fixture.listView, &fixture.panel);
        fixture.registry.reset(Device::DeviceManager::instance());
    }

    // Rows "UP0001"… with order numbers 1…, all selected; their ids in tile order.
    QStringList addSelected(int count, int firstOrder = 1)
    {
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("UP%1").arg(firstOrder + i, 4, 10, QLatin1Char('0'));
            fixture.add(RegistryFixture::row(id, firstOrder + i, 100000 - i));
            fixture.device(id)->getListItem()->pSetSelected(true);
            ids << id;
        }
        QCoreApplication::processEvents(); // the counts of the set-up
        return ids;
    }
};
