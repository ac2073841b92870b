#pragma once
// The main window's side of the control windows, without the main window: the process's registry over a
// list view and a wall fed by the scanner from the test service, the main control window whose render every
// tile receives, the double-click hand-over, stepping to another phone as the main window answers
// ControlIDChanged, and secondary windows bound to their tiles and deleted 100 ms after they close.
// One per process (the registry is), built in initTestCase.

#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "devicepool.h"
#include "globals.h"
#include "makedevphone.h"
#include "phone.h"
#include "phonefarm.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "plistview.h"
#include "scanthread.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QGraphicsSceneMouseEvent>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtTest>

#include <memory>

struct ControlFixture {
    TestService service;
    // The views live until the process ends; the registry goes at stop, as at the client's shut-down.
    PListView* listView = new PListView;
    PhonePanel* panel = new PhonePanel;
    MakeDevPhone maker;
    QThread makerThread;
    std::unique_ptr<ScanThread> scanner;
    ControlWindowDialog* mainControl = nullptr;
    QMap<QString, QPointer<ControlWindowDialog>> secondaries;
    QStringList phoneIds;  // simulated phones
    QStringList deviceIds; // their devices, in the same order

    static constexpr int windowWidth = 352;
    static constexpr int windowHeight = 698;

    Device::DeviceManager* registry() { return Device::DeviceManager::instance(); }

    // `groups`: GroupID -> name as "set_cloud.ini" keeps them.
    void start(const QList<QPair<QString, int>>& namesAndGroups, const QMap<int, QString>& groups)
    {
        writeGroups(groups);
        QVERIFY(service.start());
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        UserInfo user;
        user.UUID = QStringLiteral("u-1001");
        setUserInfo(user);
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        for (int i = 0; i < namesAndGroups.size(); ++i) {
            const QString phone = QStringLiteral("VM%1").arg(i + 1, 6, 10, QLatin1Char('0'));
            QCOMPARE(service.phones().addPhone(phone, QSize(360, 640), 30), phone);
            const QString id = service.devices().addPhoneDevice(phone, namesAndGroups[i].first, i + 1);
            QVERIFY(!id.isEmpty());
            setRow(id, QStringLiteral("GroupID"), namesAndGroups[i].second);
            // Two days and a little: the information line reads 2天0时0分 for the whole run.
            setRow(id, QStringLiteral("ExpirationTime"),
                   QDateTime::currentDateTimeUtc().addSecs(2 * 86400 + 50).toString(Qt::ISODate));
            phoneIds << phone;
            deviceIds << id;
        }
        mainControl = new ControlWindowDialog(nullptr, false);
        prepareWindow(mainControl);
        QObject::connect(mainControl, &ControlWindowDialog::ControlIDChanged, mainControl,
                         [this](QString oldId, QString newId) { controlIdChanged(oldId, newId); });
        Device::DeviceManager::create(listView, panel);
        panel->setControlRender(mainControl->controlRender());
        listView->setRefreshEnabled(false);
        maker.moveToThread(&makerThread);
        makerThread.start();
        scanner = std::make_unique<ScanThread>(registry(), &maker);
        wireScanner();
        panel->resize(900, 700);
        panel->show();
        scanner->setTickInterval(60000);
        scanner->startScan();
        for (const QString& id : deviceIds)
            QTRY_VERIFY_WITH_TIMEOUT(registry()->isDeviceExist(id), 10000);
    }

    void stop()
    {
        for (const QPointer<ControlWindowDialog>& window : secondaries)
            delete window.data();
        delete mainControl;
        if (scanner)
            scanner->stopScan();
        registry()->stopReconnectWorker();
        devicePool()->waitForDone();
        QMetaObject::invokeMethod(&maker, [] {}, Qt::BlockingQueuedConnection);
        devicePool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        makerThread.quit();
        makerThread.wait();
        // No tile is left streaming: its player would reconnect, on threads of its own, to the service that goes
        // with this fixture while the process ends.
        Device::DeviceManager::destroy();
        devicePool()->waitForDone();
        for (const std::shared_ptr<Phone>& tile : panel->phones())
            panel->removePhone(tile->id());
    }

    void setRow(const QString& id, const QString& key, const QJsonValue& value)
    {
        for (const QJsonValue& row : service.devices().rows()) {
            QJsonObject object = row.toObject();
            if (object.value(QStringLiteral("DevicesID")).toString() != id)
                continue;
            object.insert(key, value);
            service.devices().addRow(object);
        }
    }

    void rescan()
    {
        const int before = service.requests(QStringLiteral("/api/user/GetDevicesList")).size();
        QMetaObject::invokeMethod(scanner.get(), "scanCloudDevice", Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(service.requests(QStringLiteral("/api/user/GetDevicesList")).size() > before, 10000);
    }

    QSharedPointer<Device::DevicePhone> device(const QString& id)
    {
        QSharedPointer<Device::DevicePhone> dev;
        registry()->getDeviceById(id, dev);
        return dev;
    }

    std::shared_ptr<Phone> tile(const QString& id) { return registry()->getPhone(id); }

    // Ticks the row and waits until its tile streams.
    void streamDevice(const QString& id)
    {
        const QSharedPointer<PListItem> row = device(id)->getListItem();
        QMetaObject::invokeMethod(row.data(), "pSetChecked", Qt::QueuedConnection, Q_ARG(bool, true));
        QTRY_VERIFY_WITH_TIMEOUT(panel->hasPhone(id), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(tile(id) && tile(id)->isSucReconnect(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(tile(id)->pictureWidget()->frameSize().width() > 0, 10000);
    }

    void setChecked(const QString& id, bool checked)
    {
        const QSharedPointer<PListItem> row = device(id)->getListItem();
        QMetaObject::invokeMethod(row.data(), "pSetChecked", Qt::QueuedConnection, Q_ARG(bool, checked));
        QTRY_COMPARE_WITH_TIMEOUT(device(id)->isChecked(), checked, 5000);
    }

    void select(const QString& id, bool selected)
    {
        const QSharedPointer<PListItem> row = device(id)->getListItem();
        QMetaObject::invokeMethod(row.data(), "pSetSelected", Qt::QueuedConnection, Q_ARG(bool, selected));
        QTRY_COMPARE_WITH_TIMEOUT(device(id)->isSelected(), selected, 5000);
    }

    // A double click on the tile, delivered through its scene as the wall delivers it.
    void doubleClick(const QString& id)
    {
        const std::shared_ptr<Phone> phone = tile(id);
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
        event.setButton(Qt::LeftButton);
        event.setButtons(Qt::LeftButton);
        event.setPos(phone->boundingRect().center());
        event.setScenePos(phone->mapToScene(event.pos()));
        panel->scene()->sendEvent(phone.get(), &event);
    }

    // As the main window's ControlIDChangedSlot: the new tile is handed to the main control window.
    void controlIdChanged(const QString& oldId, const QString& newId)
    {
        if (oldId == newId || !registry()->isDeviceExist(newId))
            return;
        const std::shared_ptr<Phone> phone = tile(newId);
        if (!phone || !phone->getOnOff() || phone->isInControl())
            return;
        doubleClick(newId);
    }

    ControlWindowDialog* openSecondary(const QString& id)
    {
        auto* window = new ControlWindowDialog(nullptr, true);
        prepareWindow(window);
        secondaries.insert(id, window);
        QObject::connect(window, &ControlWindowDialog::closeSig, window, [this, id, window](QString) {
            if (secondaries.value(id) != window)
                return;
            secondaries.remove(id);
            if (const std::shared_ptr<Phone> phone = tile(id))
                phone->setSecondaryControlRender(nullptr);
            QTimer::singleShot(100, window, &QObject::deleteLater);
        });
        tile(id)->setSecondaryControlRender(window->controlRender());
        return window;
    }

private:
    static void prepareWindow(ControlWindowDialog* window)
    {
        window->setMinimumSize(windowWidth, windowHeight);
        window->resize(windowWidth, windowHeight);
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window->moveToCenter(window);
    }

    static void writeGroups(const QMap<int, QString>& groups)
    {
        QSettings settings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat);
        settings.beginWriteArray(QStringLiteral("groups"));
        int i = 0;
        for (auto it = groups.cbegin(); it != groups.cend(); ++it, ++i) {
            settings.setArrayIndex(i);
            settings.setValue(QStringLiteral("id"), it.key());
            settings.setValue(QStringLiteral("name"), it.value());
        }
        settings.endArray();
    }

    void wireScanner()
    {
        Device::DeviceManager* reg = registry();
        ScanThread* scan = scanner.get();
        MakeDevPhone::connectToRegistry(&maker, reg);
        ScanThread::connectToRegistry(scan, reg);
        QObject::connect(scan, &ScanThread::finshedScan, listView, [this] { listView->setRefreshEnabled(true); },
                         Qt::QueuedConnection);
    }
};
