#pragma once
// The wiring of the main window's start-up, without the main window: a registry over a list view and a
// wall, the maker on a thread of its own and a scanner, connected as the main window connects them.

#include "registryfixture.h"

#include "devicepool.h"
#include "globals.h"
#include "makedevphone.h"
#include "scanthread.h"
#include "testservice.h"

#include <QThread>
#include <QThreadPool>

struct ScanFixture {
    TestService service;
    RegistryFixture views;
    MakeDevPhone maker;
    QThread makerThread;
    ScanThread scanner{views.registry.get(), &maker};

    static QString listPath() { return QStringLiteral("/api/user/GetDevicesList"); }

    explicit ScanFixture(int tickMs)
    {
        service.start();
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        UserInfo user;
        user.UUID = QStringLiteral("u-1001");
        setUserInfo(user);
        Device::DeviceManager* registry = views.registry.get();
        views.listView.setRefreshEnabled(false);
        maker.moveToThread(&makerThread);
        makerThread.start();
        MakeDevPhone::connectToRegistry(&maker, registry);
        ScanThread::connectToRegistry(&scanner, registry);
        QObject::connect(&scanner, &ScanThread::finshedScan, &views.listView,
                         [this] { views.listView.setRefreshEnabled(true); }, Qt::QueuedConnection);
        scanner.setTickInterval(tickMs);
    }

    ~ScanFixture()
    {
        scanner.stopScan();
        // Device tasks still running belong to devices the registry holds: they end first. A device slot
        // still queued on the devices' thread may post one more, so that queue is run out before the last wait.
        views.registry->stopReconnectWorker();
        devicePool()->waitForDone();
        QMetaObject::invokeMethod(&maker, [] {}, Qt::BlockingQueuedConnection);
        devicePool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        views.registry.reset();
        makerThread.quit();
        makerThread.wait();
    }

    int scans() { return service.requests(listPath()).size(); }

    void scanNow() { QMetaObject::invokeMethod(&scanner, "scanCloudDevice", Qt::QueuedConnection); }
};
