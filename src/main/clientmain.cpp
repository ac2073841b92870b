#include "clientmain.h"

#include "appoptions.h"
#include "clientstart.h"
#include "clientworkers.h"
#include "crashdump.h"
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

#include <cstdio>
#include <cstdlib>

int runClient(int argc, char** argv, const std::function<void(MainWindow*)>& started)
{
    prepareClientQt();
    CrashDump::install(APP_VERSION.toUtf8().constData(), programFileName(QStringLiteral("reporter")).toUtf8().constData());
    QApplication app(argc, argv);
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
