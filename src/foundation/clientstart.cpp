#include "clientstart.h"

#include "boxqueue.h"
#include "mymessagebox.h"
#include "ownedwindows.h"
#include "qttranslation.h"
#include "savenotices.h"
#include "theme.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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

// The window a box told over `window` belongs to: not another box, which the box would go with when it is
// answered first.
QWidget* beneathBoxes(QWidget* window)
{
    while (qobject_cast<MyMessageBox*>(window) && ownerOf(window))
        window = ownerOf(window);
    return window;
}

// The window the user worked in last: while another program has the keyboard, still the client's window in use.
QPointer<QWidget>& lastWindowInUse()
{
    static QPointer<QWidget> window;
    return window;
}

void followWindowInUse()
{
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [] {
        // A box is answered and gone before the next one is told: the window it was over is the one in use.
        if (QWidget* window = windowInUse())
            lastWindowInUse() = beneathBoxes(window);
    });
}

// The window `window` belongs to, or is a part of; null for a main window.
QWidget* ownerOrParentOf(const QWidget* window)
{
    if (QWidget* owner = ownerOf(window))
        return owner;
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

// A main window (no dialog) shown: the one a closed dialog leaves the user in.
QWidget* shownMainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.cbegin(), windows.cend(), [](const QWidget* window) {
        return window->isVisible() && window->windowType() == Qt::Window;
    });
    return found != windows.cend() ? *found : nullptr;
}

// Null while the user has worked in no window of the client yet (a save at start). The last window in use that
// is gone (a dialog closed, where no window manager gave the keyboard back) leaves the window it belonged to.
QWidget* windowToTellOver()
{
    if (QWidget* inUse = windowInUse())
        return inUse;
    QWidget* last = lastWindowInUse();
    // Far beyond any chain of owners the client builds.
    for (int step = 0; last && !last->isVisible(); ++step)
        last = step < 16 ? ownerOrParentOf(last) : nullptr;
    return last ? last : shownMainWindow();
}

// A failed-save box belongs to the window it is told over, not as its child: a dialog closed and deleted right
// after its save failed would take the box with it, and the window's style sheet would reach the box. Over a
// modal window it is modal itself, as that window would block it otherwise.
void placeOver(MyMessageBox* box, QWidget* over)
{
    if (over->isModal())
        box->setWindowModality(Qt::ApplicationModal);
    belongTo(box, over);
}

// A box told while no window is in use opens over the first one that is.
void openOverFirstWindowInUse(MyMessageBox* box)
{
    auto* waiting = new QObject(box);
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, waiting, [waiting, box] {
        QWidget* over = windowInUse();
        if (!over)
            return;
        QObject::disconnect(qApp, nullptr, waiting, nullptr);
        waiting->deleteLater();
        placeOver(box, over);
        BoxQueue::openInTurn(box);
    });
}

// The failed-save boxes not opened yet: what fails meanwhile joins them, so one box names every file.
std::vector<QPointer<MyMessageBox>>& unopenedBoxes()
{
    static std::vector<QPointer<MyMessageBox>> boxes;
    return boxes;
}

// The failed-save box not opened yet of `over`'s queue (of no window's with `over` null); null if none.
MyMessageBox* unopenedBoxOver(const QWidget* over)
{
    std::vector<QPointer<MyMessageBox>>& boxes = unopenedBoxes();
    // Answered is opened too: closed, it waits a moment for its deletion, and a line added then is never seen.
    const auto opened = [](const QPointer<MyMessageBox>& box) { return !box || box->hasShown(); };
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), opened), boxes.end());
    for (const QPointer<MyMessageBox>& box : boxes) {
        const QWidget* owner = ownerOf(box);
        if (over ? owner && BoxQueue::queueOf(owner) == BoxQueue::queueOf(over) : !owner)
            return box;
    }
    return nullptr;
}

void tellFailedSave(QWidget* window, const QString& text)
{
    QWidget* over = beneathBoxes(window ? window : windowToTellOver());
    if (MyMessageBox* told = unopenedBoxOver(over)) {
        told->addLine(text);
        return;
    }
    // Not modal over a window that is not: a save may fail while its window is being dragged or closed.
    MyMessageBox* box = MyMessageBox::notice(nullptr, QStringLiteral("保存失败"), text, 1);
    unopenedBoxes().push_back(box);
    if (!over) {
        openOverFirstWindowInUse(box);
        return;
    }
    placeOver(box, over);
    // Once the events posted by now are handled: the failures told in this turn of the event loop, and those
    // reported meanwhile from other threads, join it.
    auto* soon = new QTimer(box);
    soon->setSingleShot(true);
    QObject::connect(soon, &QTimer::timeout, box, [box] { BoxQueue::openInTurn(box); });
    soon->start(0);
}

// Failed saves told in boxes over the window where the change was made (see SaveNotices).
void tellFailedSavesInBoxes()
{
    BoxQueue::watchWindowsShown();
    followWindowInUse();
    SaveNotices::install(&tellFailedSave);
}

} // namespace

void prepareClientQt()
{
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES, true);
    // Qt multiplies a factor the user gives (QT_SCALE_FACTOR) with the one it takes from the screen's dpi: 2 asked
    // for on a 192-dpi screen would scale by 4. The screen's own factor holds only where the user gave none.
    if (!qEnvironmentVariableIsSet("QT_SCALE_FACTOR"))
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
