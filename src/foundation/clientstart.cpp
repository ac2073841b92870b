#include "clientstart.h"

#include "mymessagebox.h"
#include "qttranslation.h"
#include "theme.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QSurfaceFormat>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Set for the program that runs instead of the old one: it does not do so again.
const char restartMark[] = "ORVANTA_RUNS_INSTALLED_PROGRAM";

} // namespace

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

void runInstalledProgramOnce(bool installed, const QString& program, char** argv)
{
    const bool restarted = qEnvironmentVariableIsSet(restartMark);
    qunsetenv(restartMark);
    if (!installed || restarted)
        return;
    qputenv(restartMark, "1");
    ::execv(QFile::encodeName(program).constData(), argv);
    qDebug() << "Failed to run the installed program" << program << std::strerror(errno);
    qunsetenv(restartMark);
}

void tellOfUnreadableInstallJournals(const QStringList& kept)
{
    if (kept.isEmpty())
        return;
    tellOfStoppedInstall({QStringLiteral("上次更新中断，其安装记录无法读取，已另存为“%1”。安装目录中可能新旧文件混杂，请重新进行在线更新。")
                              .arg(kept.join(QStringLiteral("”、“")))});
}

void tellOfStoppedInstall(const QStringList& notices)
{
    if (notices.isEmpty())
        return;
    MyMessageBox::showMyMessageBox(nullptr, QStringLiteral("提示"), notices.join(QLatin1Char('\n')), 1, 0, true, -1);
}
