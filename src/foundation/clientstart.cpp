#include "clientstart.h"

#include "qttranslation.h"
#include "theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSurfaceFormat>

void prepareClientQt()
{
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    // Every GL widget and window draws with one shader program, so their contexts share objects.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setVersion(2, 0);
    format.setProfile(QSurfaceFormat::NoProfile);
    QSurfaceFormat::setDefaultFormat(format);
}

void prepareClientApplication()
{
    installQtTranslation();
    loadThemeColors();
}
