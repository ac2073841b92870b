#pragma once
// The main window built in this process over the test service's TLS origin, signed in with its token, in a
// fresh application folder with the shipped style sheet and the built-in themes. Its end of the process is
// recorded, not done.

#include "devicemanager.h"
#include "globals.h"
#include "mainwindow.h"
#include "plistitem.h"
#include "processend.h"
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
    QSettings settings(QStringLiteral("resource/main/colorset.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("colorset/theme"), theme);
    settings.setValue(QStringLiteral("blue/ColorPrimary"), QStringLiteral("#1976D2"));
    settings.setValue(QStringLiteral("blue/ColorBackground"), QStringLiteral("#E3F2FD"));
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

// Until the scans have listed every one of `ids` with its row.
inline void waitForRows(const QStringList& ids)
{
    for (const QString& id : ids)
        QTRY_VERIFY_WITH_TIMEOUT(listRow(id), 15000);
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

    ~Fixture() { setProcessEndHandler({}); }
};

} // namespace mainwindowfixture
