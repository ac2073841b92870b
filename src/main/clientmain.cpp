#include "clientmain.h"

#include "appoptions.h"
#include "clientstart.h"
#include "clientworkers.h"
#include "crashdump.h"
#include "endsignals.h"
#include "globals.h"
#include "installjournal.h"
#include "interruptedsaves.h"
#include "leakcheck.h"
#include "mainwindow.h"
#include "processcontrol.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The main window while it lives; for the process's end by exit().
QPointer<MainWindow> runningWindow;

// Qt's X11 plugin ends the process with exit() once its connection to the X server broke: the changes not saved
// yet are saved all the same.
void saveAtExit()
{
    if (runningWindow)
        runningWindow->saveBeforeLostDisplayEnds();
}

// A request to end that came as a signal ends the client as its exit box does: the main window closes, every
// change saved once more on the way. Before the window is there, or after it went, the event loop ends. None
// where the signals keep their default action.
std::unique_ptr<QSocketNotifier> endOnRequests()
{
    const int fd = watchEndSignals();
    if (fd < 0)
        return nullptr;
    auto requests = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(requests.get(), &QSocketNotifier::activated, requests.get(), [fd] {
        int signal = 0;
        while (const int next = takeEndSignal(fd))
            signal = next;
        if (signal == 0)
            return;
        qInfo().noquote() << "Ending on" << endSignalName(signal);
        if (runningWindow)
            runningWindow->close();
        else
            QCoreApplication::quit();
    });
    return requests;
}

} // namespace

int runClient(int argc, char** argv, const std::function<void(MainWindow*)>& started)
{
    prepareClientQt();
    CrashDump::install(APP_VERSION.toUtf8().constData(), programFileName(QStringLiteral("reporter")).toUtf8().constData());
    QApplication app(argc, argv);
    const std::unique_ptr<QSocketNotifier> endRequests = endOnRequests();
    // An update stopped while it put its files in place is finished before anything of the installation is used.
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString program = QCoreApplication::applicationFilePath(); // while it still names this program
    const InstallJournal::Result recovered = finishInterruptedInstall(appDir);
    runInstalledProgramOnce(recovered.outcome == InstallJournal::Outcome::Installed, program, argv);
    // Before anything saves again: the client names its own files relative to its working folder.
    removeInterruptedClientSaves(QDir::currentPath());
    prepareClientApplication();
    tellOfUnreadableInstallJournals(takeUntoldUnreadableJournals(appDir));
    tellOfStoppedInstall(recovered.notices);
    if (QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/debug.txt")))
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "5000");
    QFile::remove(QStringLiteral("log_cloud.txt"));
    qInfo().noquote() << QStringLiteral("程序启动！");

    const QStringList arguments = QCoreApplication::arguments();
    const bool tokenGiven = arguments.size() >= 2;
    if (tokenGiven) {
        setLoginToken(arguments.at(1));
        // The token stays the first argument (the client's interface), but only for the moment of start.
        eraseOwnArgument(argv[1]);
    }
    AppOptions::instance();

    // Deletes itself on close, and its destructor ends the process; after a refused sign-in it stays hidden
    // and the process ends on its own.
    QPointer<MainWindow> window = new MainWindow;
    runningWindow = window;
    static const bool savesAtExit = std::atexit(saveAtExit) == 0;
    Q_UNUSED(savesAtExit)
    if (!tokenGiven && window->signedIn())
        window->show();
    if (started && window)
        started(window);
    const int code = app.exec();
    delete window; // when the loop ended without the window closing (an expired token)
    if (!ClientWorkers::stoppedCleanly()) {
        // A worker still runs: destroying it (and the application, which waits for the global pool) would hang
        // or abort, so the process ends here.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    checkLeaksBeforeEngineEnds();
    return code;
}
