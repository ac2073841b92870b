#pragma once
// What a main-window test needs: the test service as the account's origin (TLS, its CA trusted), the process
// end caught, and per test a fresh application folder with the shipped style sheet, a theme and the token.

#include "globals.h"
#include "mainwindow.h"
#include "processend.h"
#include "testservice.h"
#include "theme.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace mainwindowtest {

inline QString shippedSheet()
{
    QFile file(QStringLiteral(ORV_SOURCE_DIR "/resource/main/main.qss"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The folder the client runs in: the style sheet it reads at start.
inline void prepareApplicationFolder(const QString& sheet)
{
    QDir().mkpath(QStringLiteral("resource/main"));
    QFile::remove(QStringLiteral("resource/main/main.qss"));
    QFile file(QStringLiteral("resource/main/main.qss"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(sheet.toUtf8());
}

// A theme file of the built-in sets, with `theme` chosen and a "blue" set added.
inline void chooseTheme(const QString& theme)
{
    loadThemeColors(); // writes the built-in sets into a new folder
    QSettings settings(QStringLiteral("resource/main/colorset.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("colorset/theme"), theme);
    settings.setValue(QStringLiteral("blue/ColorPrimary"), QStringLiteral("#1976D2"));
    settings.setValue(QStringLiteral("blue/ColorBackground"), QStringLiteral("#E3F2FD"));
}

// Signed in with the service's token, as from the command line: no dialog. The test owns the window.
inline std::unique_ptr<MainWindow> signedInWindow()
{
    auto window = std::make_unique<MainWindow>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    return window;
}

struct Fixture {
    TestService service;
    std::unique_ptr<QTemporaryDir> folder;
    QList<int> endCodes;

    // initTestCase
    void start()
    {
        QVERIFY(service.start());
        setServiceOrigin(service.tlsBaseUrl());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        setProcessEndHandler([this](int code) { endCodes << code; });
    }

    // init: a new folder with the shipped sheet and the grey theme, the token set, no account data yet.
    void enterNewFolder()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(folder->path()));
        prepareApplicationFolder(shippedSheet());
        chooseTheme(QStringLiteral("gray"));
        setLoginToken(service.validToken());
        setUserInfo(UserInfo());
        endCodes.clear();
    }

    // cleanupTestCase
    static void finish() { setProcessEndHandler({}); }
};

} // namespace mainwindowtest
