#pragma once
// The update's work on a pool thread: finish what a stopped install left, download the release, unpack it, wait
// for the client to be gone, check the release against the installation and install it, and clean up. It
// reaches the window only by queued calls by slot name; the window cancels it and waits for it before it goes
// away.

#include "curltransfer.h"
#include "installjournal.h"
#include "updatehooks.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <memory>

class ProcessHandle;
class ReleaseInstall;
namespace orv::files {
class FolderLock;
}
class QObject;
class QProcess;

struct UpdateJob {
    QString downloadUrl;
    QString appDir;       // the installation, also the current directory
    QString archivePath;  // "1.rar"
    QString extractDir;   // "tmp"
    QString archiverPath; // the console archiver
    QString mainExeName;  // the installed main program's file name, or empty
    UpdateHooks hooks{};
};

class UpdateWorker {
public:
    // Kept free on the installation's file system beyond everything an update writes.
    static constexpr qint64 spaceMargin = qint64(256) << 20;

    // lock: the installation folder's, which the window took before it ended the client; held until the update
    // ends, so no other updater, nor a client's start, changes the installation meanwhile.
    UpdateWorker(QObject* window, UpdateJob job, std::shared_ptr<ProcessHandle> client,
                 std::shared_ptr<orv::files::FolderLock> lock);

    void runUpdateWorker();
    // Any thread: a download, unpack, wait or write phase in progress stops and the installation stays as it was;
    // a rename phase in progress still ends whole.
    void cancel();
    // True once the whole release is in place.
    bool installed() const { return done; }

    // The failure text to show, or empty when done.
    QString downloadArchive();
    QString extractArchive();
    // Installs the checked release; the failure text to show, or empty when every file is in place (or the
    // update was cancelled before its files were put in place).
    QString copyDir(ReleaseInstall& release);

private:
    QString install();
    QString takeOver(const InstallJournal::Result& recovered) const;
    QString checkFolder() const;
    QString checkSpaceForDownload();
    CurlRequest archiveRequest() const;
    // The archive's length, as the service announces it before a byte of it is requested; -1 when it tells none.
    qint64 announcedArchiveLength() const;
    QString fetchRelease();
    QString checkRelease(const ReleaseInstall& release) const;
    QString spaceProblemOf(qint64 unpacked, qint64 onDisk, bool noRoom = false) const;
    void post(const char* slot, int value);
    void fail(const QString& message);
    // -1 when the system cannot tell.
    qint64 freeSpace() const;
    bool onDownloadProgress(qint64 total, qint64 now);
    bool waitForArchiver(QProcess& archiver);
    bool awaitClientExit();
    void countCopied();

    QObject* window;
    const UpdateJob job;
    std::shared_ptr<ProcessHandle> client;
    std::shared_ptr<orv::files::FolderLock> lock;
    std::atomic_bool cancelled{false};
    std::atomic_bool done{false};
    int lastDownloadProgress = -1;
    qint64 freeAtStart = -1; // measured before the download; -1: not known
    qint64 headLength = -1;  // the archive's length announced before the download; -1: none
    qint64 downloaded = 0;   // bytes of the archive
    QMutex copyMutex;
    int totalFiles = 0; // counted once the unpack succeeded
    int copiedFiles = 0;
};
