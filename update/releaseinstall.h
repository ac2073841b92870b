#pragma once
// Puts an unpacked release over the installation in two phases, so an interruption never leaves a place
// half-written: first every new file is written beside its target under a temporary name, and only when all
// are written are they renamed over their targets. Before anything is written, one walk of the release
// checks every target; a release with anything in its way is refused whole.

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class ReleaseInstall {
public:
    enum class Phase { Write, Rename };
    // Called after each file of a phase with the number of files done in it.
    using Progress = std::function<void(Phase, int done)>;

    // Walks releaseDir once; the release's main program at its top level takes the name mainExeName.
    ReleaseInstall(const QString& releaseDir, const QString& appDir, const QString& mainExeName);

    int files() const { return fileCount; }
    // What stands in the way, one text per place (the release path named); empty when it can be installed.
    const QStringList& problems() const { return obstacles; }

    // Writes every new file under its temporary name. On any failure the temporary files are removed again
    // and nothing installed has changed. Returns the number of files that could not be written.
    int writeNewFiles(const Progress& progress);
    // Renames the written files over their targets; returns the number that could not be.
    int renameIntoPlace(const Progress& progress);

    // Removes the temporary files an interrupted run left anywhere in the installation.
    static void removeLeftovers(const QString& appDir);

private:
    struct Step {
        QString source;
        QString target;
        QString temporary; // beside the target; empty for a folder
    };

    void walk(const QString& source, const QString& target, const QString& relative);
    void addFolder(const QString& source, const QString& target, const QString& relative);
    void addFile(const QString& source, const QString& target, const QString& relative);
    bool writeStep(const Step& step);
    void removeTemporaries();

    QVector<Step> steps; // a folder comes before what it holds
    QStringList obstacles;
    int fileCount = 0;
    const QString mainExeName;
};
