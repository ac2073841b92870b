#pragma once
// A control screen as the wall's control render, over the main window's start-up wiring (scan fixture) and
// simulated phones "VM000001".. with device rows "phone 1"..: a double-clicked tile hands its phone over.

#include "controlwindowqopengl.h"
#include "phonefarm.h"
#include "scanfixture.h"
#include "servicedevices.h"

#include <QGraphicsSceneMouseEvent>
#include <QVBoxLayout>
#include <QtTest>

struct ControlFixture {
    ScanFixture f{60000};
    QWidget window; // the control window the screen shows, raises and tests for maximised
    ControlWindowQOpenGL* screen = nullptr;
    QStringList phoneIds;
    QStringList deviceIds;

    explicit ControlFixture(int phones, int fps = 30, QSize phoneSize = QSize(360, 640))
    {
        for (int i = 1; i <= phones; ++i) {
            const QString phone = QStringLiteral("VM%1").arg(i, 6, 10, QLatin1Char('0'));
            phoneIds << f.service.phones().addPhone(phone, phoneSize, fps);
            deviceIds << f.service.devices().addPhoneDevice(phone, QStringLiteral("phone %1").arg(i), i);
        }
        window.setWindowTitle(QStringLiteral("云手机控制"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new ControlWindowQOpenGL(&window);
        layout->addWidget(screen);
        window.resize(360, 640);
        screen->setDeviceRegistry(f.views.registry.get());
        f.views.panel.setControlRender(screen);
        f.views.panel.resize(800, 600);
        f.views.panel.show();
        f.scanner.startScan();
    }

    // Tiles keep the render they were given: they forget it before the screen goes.
    ~ControlFixture()
    {
        screen->stopControl();
        for (const auto& tile : f.views.panel.phones())
            tile->setControlRender(nullptr);
    }

    bool ready()
    {
        for (const QString& id : deviceIds) {
            if (!f.views.registry->isDeviceExist(id) || f.views.device(id)->getDeviceState() != 0)
                return false;
        }
        return true;
    }

    void check(const QString& id, bool checked)
    {
        const QSharedPointer<PListItem> row = f.views.device(id)->getListItem();
        QMetaObject::invokeMethod(row.data(), "pSetChecked", Qt::QueuedConnection, Q_ARG(bool, checked));
    }

    // Selects the device's list row (synchronised input goes to rows both selected and checked).
    void select(const QString& id)
    {
        const QSharedPointer<PListItem> row = f.views.device(id)->getListItem();
        QMetaObject::invokeMethod(row.data(), "pSetSelected", Qt::QueuedConnection, Q_ARG(bool, true));
    }

    // The device's tile once it streams (its phone took the login), or null.
    std::shared_ptr<Phone> streamingTile(const QString& id)
    {
        const std::shared_ptr<Phone> tile = f.views.registry->getPhone(id);
        const QString phone = phoneIds.value(deviceIds.indexOf(id));
        const bool loggedIn = f.service.phones().connectionCount(phone) > 0;
        return tile && tile->isSucReconnect() && tile->isReady() && loggedIn ? tile : nullptr;
    }

    // Double-clicks the tile as the user does (the wall's double-click hand-over).
    void doubleClick(const std::shared_ptr<Phone>& tile)
    {
        PhonePanel& wall = f.views.panel;
        wall.ensureVisible(tile.get());
        const QPoint at = wall.mapFromScene(tile->sceneBoundingRect().center());
        QTest::mouseDClick(wall.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
};

// The fixture's steps that wait: QTRY macros need a test function's scope.
#define CONTROL_FIXTURE_READY(fx)                                                                                  \
    QTRY_VERIFY_WITH_TIMEOUT((fx).ready(), 30000)

#define STREAM_DEVICE(fx, id)                                                                                      \
    do {                                                                                                           \
        (fx).check(id, true);                                                                                      \
        QTRY_VERIFY_WITH_TIMEOUT((fx).streamingTile(id) != nullptr, 30000);                                        \
    } while (false)

#define TAKE_CONTROL(fx, id)                                                                                       \
    do {                                                                                                           \
        STREAM_DEVICE(fx, id);                                                                                     \
        (fx).doubleClick((fx).streamingTile(id));                                                                  \
        QTRY_COMPARE_WITH_TIMEOUT((fx).screen->controlPhoneId(), QString(id), 30000);                              \
    } while (false)
