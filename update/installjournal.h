#pragma once
// The last phase of an install, which puts the written new files in place, made reversible: a journal in the
// installation folder records the phase before any target changes, each target is kept aside before its new
// file takes its place, and a failure puts every file back. A phase that a kill or a crash stopped half-way is
// finished (or, when it was already being rolled back, rolled back) by the next start of the updater or the
// client, before either does anything else. So the installation is always the old release or the new one.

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
    };

    // newFolders: the folders made for the new files, parents first; a rollback removes them again.
    InstallJournal(const QString& appDir, QVector<Step> steps, QStringList newFolders);

    // Records the phase, then puts each new file in place, calling progress after each. On a failure it rolls back
    // and names the failed target in `failed`.
    Outcome apply(const std::function<void(int done)>& progress, QString& failed);

    // Finishes or rolls back what a stopped run left; the caller holds the installation folder's lock.
    static Outcome recover(const QString& appDir);

private:
    enum class Direction { Forward, Back };

    Outcome complete(const std::function<void(int done)>& progress, QString& failed) const;
    Outcome rollBack() const;
    void finish() const;
    bool record(Direction direction) const;
    bool replace(const Step& step) const;
    bool putBack(const Step& step) const;
    QString absolute(const QString& relative) const;

    QString appDir;
    QVector<Step> steps;
    QStringList newFolders;
};

// At the client's start: takes the installation folder's lock and recovers a stopped install, if there is one.
// It leaves a journal alone while an updater holds the lock: that updater is still at work.
void finishInterruptedInstall(const QString& appDir);
