#pragma once
// The update's work on a pool thread: download the release, unpack it, check it against the installation,
// wait for the client to be gone, install the tree and clean up. It reaches the window only by queued calls by slot
// name; the window cancels it and waits for it before it goes away.

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class ProcessHandle;
class ReleaseInstall;
class QObject;
class QProcess;

struct UpdateJob {
    QString downloadUrl;
    QString appDir;       // the installation, also the current directory
    QString archivePath;  // "1.rar"
    QString extractDir;   // "tmp"
    QString archiverPath; // the console archiver
    QString mainExeName;  // the installed main program's file name, or empty
};

class UpdateWorker {
public:
    UpdateWorker(QObject* window, UpdateJob job, std::shared_ptr<ProcessHandle> client);

    void runUpdateWorker();
    // From the GUI thread: a download or unpack in progress stops; a copy in progress still ends whole.
    void cancel();

    bool downloadArchive();
    bool extractArchive();
    // Installs the checked release; the failure text to show, or empty when every file is in place.
    QString copyDir(ReleaseInstall& release);

private:
    void post(const char* slot, int value);
    void fail(const QString& message);
    bool onDownloadProgress(qint64 total, qint64 now);
    bool waitForArchiver(QProcess& archiver);
    bool awaitClientExit();
    void countCopied();

    QObject* window;
    const UpdateJob job;
    std::shared_ptr<ProcessHandle> client;
    std::atomic_bool cancelled{false};
    int lastDownloadProgress = -1;
    QMutex copyMutex;
    int totalFiles = 0; // counted once the unpack succeeded
    int copiedFiles = 0;
};
