#pragma once
// The last phase of an install, which puts the written new files in place, made reversible: before any target
// changes, each old file gets a second name beside it (a hard link), and a journal in the installation folder
// records every step: the target, its new file, its old file's second name (or that it had none), and the
// identity of both files, with the number of the installation's disk. Each new file then replaces its target
// in one rename, so every target always holds its old file or its new one. A failure puts every old file back.
// A phase that a kill or a crash stopped anywhere, a rollback included, is finished (or, when it was being
// rolled back, rolled back) by the next start of the updater or the client, any number of times: what stands
// at a target is judged by its identity, an old file's second name goes only once the old file is back or the
// new file in its place, and a file someone else put at a target is left as found. Where no file is what the
// journal recorded (a copied folder), nothing changes: only a whole release installed over it ends that (see
// discardStale). Before the write phase makes new folders, the journal records them, so a run stopped while it
// wrote has them removed again.

#include "rawfiles.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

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
        RolledBack, // every old file back in place (or kept beside a target someone changed), the new ones gone
        Stuck,      // not finished nor rolled back; the journal and the old files stay for the next run
        Unreadable, // a journal that was not one of ours was kept aside; the files are as it left them
    };
    enum class Cause {
        None,
        Target,     // a step at one target failed (`failed`)
        HardLinks,  // the installation's file system gives no file a second name
        Journal,    // the journal could not be written or removed
        Identities, // no file is what the journal recorded: the folder was copied, or its disk renumbered
    };
    struct Result {
        Outcome outcome = Outcome::Nothing;
        Cause cause = Cause::None;
        QString failed;      // Cause::Target: that target, relative to the installation
        int error = 0;       // the system's error number of the operation that failed; 0 when none did
        QStringList notices; // for the user: targets left as they were found, and where their old files went
    };
    // The largest journal written or read: far beyond any release's, and little to parse.
    static constexpr qint64 maxBytes = qint64(16) << 20;

    // newFolders: the folders made for the new files, parents first; a rollback removes them again.
    InstallJournal(const QString& appDir, const QVector<Step>& steps, QStringList newFolders);

    // Records the phase, then puts each new file in place, calling progress after each. When the phase cannot
    // be recorded nothing installed changes. On a failure it rolls back and names the failed target.
    Result apply(const std::function<void(int done)>& progress);

    // Before the write phase makes the folders a release adds (relative, parents first): a run stopped before
    // its files are put in place then has them removed by the next recovery. False when it cannot be recorded.
    static bool recordWritePhase(const QString& appDir, const QStringList& newFolders, Result& result);
    // The write phase ended without an install and removed what it wrote: its record goes too.
    static void dropWritePhase(const QString& appDir);

    // Finishes or rolls back what a stopped run left; the caller holds the installation folder's lock. notices
    // are for the user (Chinese); a Stuck outcome names its cause, and the failed path and the system's error
    // number where one failed.
    static Result recover(const QString& appDir);
    // Removes a journal whose files are none of this folder's (recover's Cause::Identities), before a whole
    // release is installed over what it left; its working files go with the others (removeWorkingFiles). 0, or
    // the system's error number.
    static int discardStale(const QString& appDir);

    struct Entry {
        QString target;    // relative to the installation
        QString temporary; // name beside the target: the new file
        QString aside;     // name beside the target: a second name of the old file; empty when there was none
        orv::files::FileId newFile;
        orv::files::FileId oldFile;
    };

private:
    enum class Phase { Write, Rename, Rollback };
    struct Failure {
        QString path; // relative to the installation
        int error = 0;
    };

    InstallJournal(const QString& appDir, QVector<Entry> entries, QStringList newFolders);
    bool prepare();
    Outcome complete(const std::function<void(int done)>& progress);
    Outcome rollBack();
    Outcome finish();
    Outcome discardWritePhase();
    void discard();
    bool identitiesMatch() const;
    bool record(Phase phase);
    bool replace(const Entry& entry);
    bool putBack(const Entry& entry);
    bool notPutBack(const QString& target, int error);
    void removeNewFile(const Entry& entry) const;
    bool removeAdded(const orv::files::Folder& folder, const Entry& entry,
                     const std::optional<orv::files::FileId>& standing);
    bool restoreOld(const orv::files::Folder& folder, const Entry& entry,
                    const std::optional<orv::files::FileId>& standing);
    bool keepOldBeside(const orv::files::Folder& folder, const Entry& entry);
    QString keptBeside(const orv::files::Folder& folder, const Entry& entry) const;
    void leaveAsFound(const Entry& entry, const QString& oldKeptAs = QString());
    bool failAt(const QString& target, int error);
    bool flushed();
    bool removeJournal();
    bool removeNewFolders(Failure* failure = nullptr) const;

    QString appDir;
    orv::files::Folder root;
    QVector<Entry> entries;
    QStringList newFolders;
    Result result;
    Failure stopped; // the last put-back that failed
};

// Removes what the updater's runs leave in the installation: new files and old ones kept aside, unfinished
// journal copies, the downloaded release and its unpacked tree. Only once a stopped install was recovered:
// until then some of them are what it needs.
void removeWorkingFiles(const QString& appDir);

// At the client's start: takes the installation folder's lock, recovers a stopped install, if there is one,
// and removes what the updater's runs left. It leaves everything alone while an updater holds the lock: that
// updater is still at work.
InstallJournal::Result finishInterruptedInstall(const QString& appDir);

// The journals kept aside as unreadable that the user has not been told of: their names, each marked as told.
QStringList takeUntoldUnreadableJournals(const QString& appDir);
