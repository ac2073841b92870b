#include "clientstart.h"

#include "mymessagebox.h"
#include "ownedwindows.h"
#include "qttranslation.h"
#include "savenotices.h"
#include "theme.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QSurfaceFormat>
#include <QWindow>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Set for the program that runs instead of the old one: it does not do so again.
const char restartMark[] = "ORVANTA_RUNS_INSTALLED_PROGRAM";

// The window the user works in: a modal one blocks every other.
QWidget* windowInUse()
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal : QApplication::activeWindow();
}

const char movesOverWindowInUse[] = "movesOverWindowInUse";

// A box told while no window is in use (a save at start) goes over the first one that is, unless it was closed
// by then: shown before it, it would stay behind it. Another such box is no window to go over: it closes before
// the window it was told over.
void moveOverFirstWindowInUse(QWidget* box)
{
    auto* waiting = new QObject(box);
    waiting->setObjectName(QLatin1String(movesOverWindowInUse));
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, waiting, [waiting, box] {
        QWidget* over = windowInUse();
        if (!over || !box->isVisible()
            || over->findChild<QObject*>(QLatin1String(movesOverWindowInUse), Qt::FindDirectChildrenOnly))
            return;
        QObject::disconnect(qApp, nullptr, waiting, nullptr);
        waiting->deleteLater();
        // Not the window's child, whose style sheet would reach the box: it belongs to the window, and over a
        // modal one it is modal itself, as that window would block it otherwise.
        box->hide();
        if (over->isModal())
            box->setWindowModality(Qt::ApplicationModal);
        belongTo(box, over);
        box->show();
    });
}

// Failed saves told in boxes over the window where the change was made (see SaveNotices).
void tellFailedSavesInBoxes()
{
    SaveNotices::install([](QWidget* window, const QString& text) {
        QWidget* over = window ? window : windowInUse();
        // Not modal: a save may fail while its window is being dragged or closed.
        MyMessageBox* box = MyMessageBox::showOpen(over, QStringLiteral("保存失败"), text, 1);
        if (!over)
            moveOverFirstWindowInUse(box);
    });
}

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
    tellFailedSavesInBoxes();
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
    tellOfStoppedInstall({QStringLiteral("上次更新被中断，其安装记录已损坏或无法读取，安装目录中可能新旧文件混杂。有新版本时，"
                                         "在线更新会装上完整的新版本；也可以从官网下载安装包重新安装。")});
}

void tellOfStoppedInstall(const QStringList& notices)
{
    if (notices.isEmpty())
        return;
    const QString text = notices.join(QLatin1Char('\n'));
    qInfo().noquote() << "Told of a stopped install:" << text;
    MyMessageBox::showMyMessageBox(nullptr, QStringLiteral("提示"), text, 1, 0, true, -1);
}
