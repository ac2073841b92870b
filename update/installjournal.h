#pragma once
// The last phase of an install, which puts the written new files in place, made reversible: before any target
// changes, each old file gets a second name beside it (a hard link), and a journal in the installation folder
// records every step: the target, its new file, its old file's second name (or that it had none), and the
// identity of both files. Each new file then replaces its target in one rename, so every target always holds
// its old file or its new one. A failure puts every old file back. A phase that a kill or a crash stopped
// anywhere, a rollback included, is finished (or, when it was being rolled back, rolled back) by the next
// start of the updater or the client, any number of times: what stands at a target is judged by its identity,
// and nothing is removed that is not provably a file of the new release.

#include "rawfiles.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class InstallJournal {
public:
    // Paths relative to the installation folder.
    struct Step {
        QString target;
        QString temporary; // the new file, written beside the target
    };
    enum class Outcome {
        Nothing,    // no journal: no phase was left
        Installed,  // every new file in place, the old ones gone
        RolledBack, // every old file back in place, the new ones gone
        Stuck,      // files could not all be put back; the journal stays for the next run
        Unreadable, // a journal that was not one of ours was kept aside; the files are as it left them
    };
    // The largest journal written or read: far beyond any release's, and little to parse.
    static constexpr qint64 maxBytes = qint64(16) << 20;

    // newFolders: the folders made for the new files, parents first; a rollback removes them again.
    InstallJournal(const QString& appDir, const QVector<Step>& steps, QStringList newFolders);

    // Records the phase, then puts each new file in place, calling progress after each. When the phase cannot
    // be recorded nothing installed changes. On a failure it rolls back and names the failed target in `failed`.
    Outcome apply(const std::function<void(int done)>& progress, QString& failed);

    // Finishes or rolls back what a stopped run left; the caller holds the installation folder's lock.
    static Outcome recover(const QString& appDir);

    struct Entry {
        QString target;    // relative to the installation
        QString temporary; // name beside the target: the new file
        QString aside;     // name beside the target: a second name of the old file; empty when there was none
        orv::files::FileId newFile;
        orv::files::FileId oldFile;
    };

private:
    enum class Direction { Forward, Back };

    InstallJournal(const QString& appDir, QVector<Entry> entries, QStringList newFolders);
    bool prepare(QString& failed);
    Outcome complete(const std::function<void(int done)>& progress, QString& failed) const;
    Outcome rollBack() const;
    void discard() const;
    void finish() const;
    bool record(Direction direction) const;
    bool replace(const Entry& entry) const;
    bool putBack(const Entry& entry) const;
    void removeNewFolders() const;

    QString appDir;
    orv::files::Folder root;
    QVector<Entry> entries;
    QStringList newFolders;
};

// Removes what the updater's runs leave in the installation: new files and old ones kept aside, unfinished
// journal copies, the downloaded release and its unpacked tree. Only once a stopped install was recovered:
// until then some of them are what it needs.
void removeWorkingFiles(const QString& appDir);

// At the client's start: takes the installation folder's lock, recovers a stopped install, if there is one,
// and removes what the updater's runs left. It leaves everything alone while an updater holds the lock: that
// updater is still at work.
InstallJournal::Outcome finishInterruptedInstall(const QString& appDir);

// The journals kept aside as unreadable that the user has not been told of: their names, each marked as told.
QStringList takeUntoldUnreadableJournals(const QString& appDir);
