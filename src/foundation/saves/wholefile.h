#pragma once
// Whole-file saves of the client: a file is replaced only once every byte of its new contents reached the
// disk, so a full disk or a failed write leaves the old file as it was. Any thread.

#include "rawfiles.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

// What became of a save: done, or which file was not saved and why. A default one: nothing needed saving.
struct SaveResult {
    bool saved = true;
    QString path;  // as the saver named it; empty when nothing needed saving
    QString cause; // in Chinese, as the user reads it; empty when saved
    int error = 0; // the system's error number of the failure, when it gave one
    // Saved, but the user is to know what the save did besides (a damaged file it kept aside), in Chinese.
    QString notice{};
    explicit operator bool() const { return saved; }
    // For the user, in one sentence: the file, by its whole path, and the cause; or the notice of a save.
    QString message() const;
};

// Replaces the file at path with data, given permissions. Failed when it could not: the file stays as it was
// and one log line names it and the reason. Replaced, it is saved, also when its folder could not be flushed to
// the disk after that (logged). A file that exists but may not be written is left alone, as
// QSaveFile leaves it, and so is one its owner made read-only, whoever saves.
SaveResult saveWholeFile(const QString& path, const QByteArray& data, QFileDevice::Permissions permissions);

// Logs that path could not be saved and why (cause in Chinese; detail, when given, as the system told it), in
// the one line every failed save of the client writes; that failure, with the system's error number when given.
SaveResult saveFailed(const QString& path, const QString& cause, const QString& detail = QString(), int error = 0);

// How long a save waits for another process's save of the same file: one takes a few milliseconds, so only a
// process that hangs, or was stopped, while it holds the lock is waited out.
constexpr int saveLockWaitMs = 5000;

// The lock every save of a file that several processes of the client save takes in turn, "<file>.lock" beside
// it (the name QSettings gives its own), held while it lives. What stands at that name and is no regular file
// refuses it at once.
class SaveLock {
public:
    // Waits for another holder at most waitMs.
    SaveLock(const QString& path, int waitMs);
    static QString nameOf(const QString& path);

    bool held() const { return lock.held(); }
    // Why it is not held, for the user.
    QString cause() const;
    // Why it is not held, as a failed save of path, logged; but not a lock another process holds when there was
    // no wait (error EWOULDBLOCK): the caller waits for that elsewhere, and tells the outcome of its wait.
    SaveResult failure() const;

private:
    QString path;
    int waitMs;
    orv::files::LockFile lock;
};

// What a rewrite of path keeps: the permissions of the file there, or, with none, those a new file gets
// (0666 less the process's umask).
QFileDevice::Permissions keptPermissions(const QString& path);

// The temporary files that saves of path left when their process was killed midway: the regular files beside it
// named "<its name>.orvanta-save-" and six letters or digits, alone or followed by what QSettings adds to a file
// it writes (".lock", or "." and six letters or digits). Nothing else: a folder, a link or any other name there
// is no save's.
QStringList interruptedSaves(const QString& path);

// Removes each of paths that is no folder, a link itself and never what it points to; one log line for each.
void removeLeftovers(const QStringList& paths);
