#pragma once
// Puts an unpacked release over the installation in two phases, so an interruption never leaves a place
// half-written: first every new file is written beside its target under a temporary name, and only when all
// are written are they put in place, a phase that InstallJournal makes reversible. Before anything is written,
// one walk of the release checks every target; a release with anything in its way is refused whole.

#include "installjournal.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class ReleaseInstall {
public:
    enum class Phase { Write, Rename };
    // Called after each file of a phase with the number of files done in it; false stops the write phase (the
    // rename phase always ends whole).
    using Progress = std::function<bool(Phase, int done)>;
    enum class Written { All, Failed, Stopped };

    // Walks releaseDir once, in name order; the release's main program at its top level takes the name
    // mainExeName.
    ReleaseInstall(const QString& releaseDir, const QString& appDir, const QString& mainExeName);

    int files() const { return fileCount; }
    // The size of the release's files: what the first phase writes.
    qint64 bytes() const { return byteCount; }
    // What stands in the way, one text per place (the release path named); empty when it can be installed.
    const QStringList& problems() const { return obstacles; }

    // Writes every new file under its temporary name. Unless all were written, the files and folders written are
    // removed again and nothing installed has changed.
    Written writeNewFiles(const Progress& progress);
    // Puts the written files in place (InstallJournal::apply).
    InstallJournal::Result renameIntoPlace(const Progress& progress);
    // Why the write phase failed: the target (relative to the installation) or the journal, and the error.
    const InstallJournal::Result& writeFailure() const { return failure; }

private:
    struct Step {
        QString source;
        QString target;
        QString temporary; // beside the target; empty for a folder
    };

    void walk(const QString& source, const QString& target, const QString& relative);
    void addFolder(const QString& source, const QString& target, const QString& relative);
    void addFile(const QString& source, const QString& target, const QString& relative);
    QStringList foldersToMake() const;
    bool writeStep(const Step& step);
    bool writeFile(const Step& step);
    void removeWritten();
    QString relativeToApp(const QString& path) const;

    const QString appDir;
    QVector<Step> steps; // a folder comes before what it holds
    QStringList madeFolders;
    QStringList obstacles;
    int fileCount = 0;
    qint64 byteCount = 0;
    InstallJournal::Result failure;
    const QString mainExeName;
};
