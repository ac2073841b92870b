#pragma once
// The main window built in this process over the test service's TLS origin, signed in with its token, in a
// fresh application folder with the shipped style sheet and the built-in themes. Its end of the process is
// recorded, not done.

#include "devicemanager.h"
#include "globals.h"
#include "mainwindow.h"
#include "phone.h"
#include "phonefarm.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "processend.h"
#include "servicedevices.h"
#include "testservice.h"
#include "theme.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace mainwindowfixture {

// The folder the client runs in gets `sheet` as its style sheet.
inline void prepareApplicationFolder(const QString& sheet)
{
    QDir().mkpath(QStringLiteral("resource/main"));
    QFile::remove(QStringLiteral("resource/main/main.qss"));
    QFile file(QStringLiteral("resource/main/main.qss"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(sheet.toUtf8());
}

inline QString shippedSheet()
{
    QFile file(QStringLiteral(ORV_SOURCE_DIR "/resource/main/main.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

inline void chooseTheme(const QString& theme)
{
    loadThemeColors(); // writes the built-in sets into a new folder
    {
        QSettings settings(QStringLiteral("resource/main/colorset.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("colorset/theme"), theme);
        settings.setValue(QStringLiteral("blue/ColorPrimary"), QStringLiteral("#1976D2"));
        settings.setValue(QStringLiteral("blue/ColorBackground"), QStringLiteral("#E3F2FD"));
    }
    loadThemeColors(); // as the client's start loads it
}

// Signed in with the service's token, as from the command line: no dialog. The test owns it.
inline std::unique_ptr<MainWindow> signedInWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}

// The list row of a registered device; null while there is none.
inline QSharedPointer<PListItem> listRow(const QString& id)
{
    QSharedPointer<Device::DevicePhone> dev;
    return Device::DeviceManager::instance()->getDeviceById(id, dev) ? dev->getListItem() : nullptr;
}

// The tile of a registered device; null while there is none.
inline std::shared_ptr<Phone> tileOf(const QString& id)
{
    return Device::DeviceManager::instance()->getPhone(id);
}

// A double click on the device's tile on the wall, as the user gives it.
inline void doubleClickTile(MainWindow* window, const QString& id)
{
    auto* wall = window->findChild<PhonePanel*>(QStringLiteral("graphicsView_table"));
    const std::shared_ptr<Phone> tile = tileOf(id);
    wall->ensureVisible(tile.get());
    QTest::mouseDClick(wall->viewport(), Qt::LeftButton, Qt::NoModifier,
                       wall->mapFromScene(tile->sceneBoundingRect().center()));
}

// Until the scans have listed every one of `ids` with its row.
inline void waitForRows(const QStringList& ids)
{
    for (const QString& id : ids)
        QTRY_VERIFY_WITH_TIMEOUT(listRow(id), 15000);
}

// Shows `window` at 1200 x 800, waits for the rows of `ids`, checks them all and waits until each one's tile
// has connected to its phone.
inline void showWithCheckedTiles(MainWindow& window, const QStringList& ids)
{
    window.resize(1200, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    waitForRows(ids);
    for (const QString& id : ids)
        QVERIFY(QMetaObject::invokeMethod(listRow(id).data(), "pSetChecked", Q_ARG(bool, true)));
    for (const QString& id : ids) {
        QTRY_VERIFY_WITH_TIMEOUT(Device::DeviceManager::instance()->getPhone(id)
                                     && Device::DeviceManager::instance()->getPhone(id)->isSucReconnect(),
                                 20000);
    }
}

struct Fixture {
    TestService service;
    std::unique_ptr<QTemporaryDir> folder;
    QList<int> endCodes;

    // In initTestCase.
    void start()
    {
        QVERIFY(service.start());
        setServiceOrigin(service.tlsBaseUrl());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        setProcessEndHandler([this](int code) { endCodes << code; });
    }

    // In init: a fresh folder, the gray theme, the service's token.
    void prepare()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(folder->path()));
        prepareApplicationFolder(shippedSheet());
        chooseTheme(QStringLiteral("gray"));
        setLoginToken(service.validToken());
        setUserInfo(UserInfo());
        endCodes.clear();
    }

    // `count` streaming phones "VM000001"… of the service, each with its device row "云手机1"…, numbered from 1.
    void addStreamingPhones(int count, QStringList& deviceIds, QStringList* phoneIds = nullptr)
    {
        for (int i = 1; i <= count; ++i) {
            const QString phone = QStringLiteral("VM%1").arg(i, 6, 10, QLatin1Char('0'));
            QCOMPARE(service.phones().addPhone(phone, QSize(360, 640), 30), phone);
            deviceIds << service.devices().addPhoneDevice(phone, QStringLiteral("云手机%1").arg(i), i);
            if (phoneIds)
                *phoneIds << phone;
        }
    }

    ~Fixture() { setProcessEndHandler({}); }
};

} // namespace mainwindowfixture
