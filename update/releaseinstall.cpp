/*
 * Turns an unpacked release into an ordered list of steps, then carries them out in two phases.
 * The constructor's walk fills the list, the file and byte totals and the obstacles without
 * writing anything; an obstructed place gets no step, so the caller must find problems() empty
 * before going on. writeNewFiles then makes the missing folders and writes each file under its
 * temporary name, removing them again on a failure or a stop. Only after it has returned All may
 * renameIntoPlace hand the same steps to InstallJournal.
 */
#include "releaseinstall.h"

#include "mainprogram.h"
#include "rawfiles.h"
#include "workingfiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace files = orv::files;

namespace {

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Copies in blocks of 1 MiB, so memory use does not grow with the file. An empty block before the
// end means the read failed, and the final flush brings out write errors still held back by
// buffering.
bool copyContents(QFile& from, QFile& to)
{
    constexpr qint64 chunk = 1 << 20;
    while (!from.atEnd()) {
        const QByteArray block = from.read(chunk);
        if (block.isEmpty() || to.write(block) != block.size())
            return false;
    }
    return to.flush();
}

QString tooLong(const QString& relative)
{
    return QStringLiteral("“%1”的路径超出系统限制").arg(relative);
}

} // namespace

ReleaseInstall::ReleaseInstall(const QString& releaseDir, const QString& appDir, const QString& mainExeName)
    : appDir(appDir)
    , mainExeName(mainExeName)
{
    walk(releaseDir, appDir, QString());
}

// In name order, so an install always takes its steps in the same order.
void ReleaseInstall::walk(const QString& source, const QString& target, const QString& relative)
{
    std::optional<std::vector<files::FolderEntry>> entries = files::listFolder(encoded(source));
    if (!entries) {
        obstacles << QStringLiteral("无法读取新版本的文件夹“%1”").arg(relative.isEmpty() ? source : relative);
        return;
    }
    std::sort(entries->begin(), entries->end(),
              [](const files::FolderEntry& a, const files::FolderEntry& b) { return a.name < b.name; });
    for (const files::FolderEntry& entry : *entries) {
        const QString name = QFile::decodeName(entry.name.c_str());
        // Below a folder "lib" the file "a.so" becomes "lib/a.so"; at the top level it stays
        // "a.so", and only there can installedName change the target's name.
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        const QString from = source + QLatin1Char('/') + name;
        if (WorkingFiles::isReserved(name, relative.isEmpty()))
            obstacles << QStringLiteral("“%1”与更新程序的工作文件同名").arg(path);
        else if (entry.kind == files::Kind::Folder)
            addFolder(from, target + QLatin1Char('/') + name, path);
        else if (entry.kind == files::Kind::File)
            addFile(from, target + QLatin1Char('/') + (relative.isEmpty() ? installedName(name, mainExeName) : name),
                    path);
        else
            obstacles << QStringLiteral("“%1”不是文件也不是文件夹").arg(path);
    }
}

// A refused folder is not walked, so nothing below it is counted or listed as a problem.
void ReleaseInstall::addFolder(const QString& source, const QString& target, const QString& relative)
{
    if (!files::pathFits(encoded(source)) || !files::pathFits(encoded(target))) {
        obstacles << tooLong(relative);
        return;
    }
    const files::Kind existing = files::kindOf(encoded(target));
    if (existing != files::Kind::Missing && existing != files::Kind::Folder) {
        obstacles << QStringLiteral("“%1”在安装目录中不是文件夹，新版本中是文件夹").arg(relative);
        return;
    }
    // Appended before the walk goes deeper, because writeStep makes one level at a time and needs
    // the parent to exist.
    steps << Step{source, target, QString()};
    walk(source, target, relative);
}

void ReleaseInstall::addFile(const QString& source, const QString& target, const QString& relative)
{
    // Counted before the checks, so the totals include refused files.
    ++fileCount;
    byteCount += QFileInfo(source).size();
    // The number is the index this step will get, which keeps the temporary names distinct: with
    // three steps listed, the file gets the prefix followed by 3.
    const QString temporary =
        QFileInfo(target).path() + QLatin1Char('/') + WorkingFiles::temporaryPrefix + QString::number(steps.size());
    // The temporary name can be longer than the final one, so it has to fit as well.
    if (!files::pathFits(encoded(source)) || !files::pathFits(encoded(target))
        || !files::pathFits(encoded(temporary))) {
        obstacles << tooLong(relative);
        return;
    }
    if (files::kindOf(encoded(target)) == files::Kind::Folder) {
        obstacles << QStringLiteral("“%1”在安装目录中是文件夹，新版本中是文件").arg(relative);
        return;
    }
    steps << Step{source, target, temporary};
}

ReleaseInstall::Written ReleaseInstall::writeNewFiles(const Progress& progress)
{
    const QStringList folders = foldersToMake();
    // Recorded before the first folder is made, so an interrupted run leaves a list of what it was
    // making.
    if (!folders.isEmpty() && !InstallJournal::recordWritePhase(appDir, folders, failure))
        return Written::Failed;
    int done = 0;
    for (const Step& step : qAsConst(steps)) {
        if (!writeStep(step)) {
            // writeStep leaves only the error number; the cause and the place are added here.
            failure.cause = InstallJournal::Cause::Target;
            failure.failed = relativeToApp(step.target);
            removeWritten();
            return Written::Failed;
        }
        // Folders are neither counted nor reported. A stop requested after the last file still
        // discards the whole phase.
        if (!step.temporary.isEmpty() && !progress(Phase::Write, ++done)) {
            removeWritten();
            return Written::Stopped;
        }
    }
    return Written::All;
}

// The folders of the release the installation lacks, parents first.
QStringList ReleaseInstall::foldersToMake() const
{
    QStringList folders;
    for (const Step& step : steps) {
        if (step.temporary.isEmpty() && files::kindOf(encoded(step.target)) == files::Kind::Missing)
            folders << relativeToApp(step.target);
    }
    return folders;
}

bool ReleaseInstall::writeStep(const Step& step)
{
    if (!step.temporary.isEmpty())
        return writeFile(step);
    // A folder that already stood is not added to madeFolders, so removeWritten leaves it alone.
    if (files::kindOf(encoded(step.target)) != files::Kind::Missing)
        return true;
    if (!QDir().mkdir(step.target)) {
        // Saved before the log line, which could change errno.
        failure.error = errno;
        qDebug() << "Failed to make the folder" << step.target << std::strerror(failure.error);
        return false;
    }
    madeFolders << step.target;
    return true;
}

// A file of its own only: a link someone left under the temporary name is never written through.
bool ReleaseInstall::writeFile(const Step& step)
{
    QFile from(step.source);
    QFile to(step.temporary);
    if (from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly | QIODevice::NewOnly) && copyContents(from, to)
        && to.setPermissions(from.permissions())) {
        // Closing can still bring out a write error, so the state is read only afterwards.
        to.close();
        return to.error() == QFileDevice::NoError;
    }
    failure.error = errno;
    qDebug() << "Failed to write" << step.target << from.errorString() << to.errorString();
    // Open only if NewOnly created the file in this call.
    if (to.isOpen())
        to.remove();
    return false;
}

InstallJournal::Result ReleaseInstall::renameIntoPlace(const Progress& progress)
{
    QVector<InstallJournal::Step> renames;
    for (const Step& step : qAsConst(steps)) {
        if (!step.temporary.isEmpty())
            renames << InstallJournal::Step{relativeToApp(step.target), relativeToApp(step.temporary)};
    }
    QStringList folders;
    for (const QString& folder : qAsConst(madeFolders))
        folders << relativeToApp(folder);
    InstallJournal journal(appDir, renames, folders);
    // The answer of progress is dropped here, so a cancel cannot cut the renames short.
    return journal.apply([&progress](int done) { progress(Phase::Rename, done); });
}

// Folders last, deepest first: they are empty once the files are gone.
void ReleaseInstall::removeWritten()
{
    // Tries the steps never reached too; removing a name that does not exist fails without effect.
    for (const Step& step : qAsConst(steps)) {
        if (!step.temporary.isEmpty())
            QFile::remove(step.temporary);
    }
    bool removed = true;
    // rmdir stands before the && so that each folder is tried even after one has failed.
    for (auto folder = madeFolders.crbegin(); folder != madeFolders.crend(); ++folder)
        removed = QDir().rmdir(*folder) && removed;
    madeFolders.clear();
    if (removed) // else the record stays, and the next run removes what is left
        InstallJournal::dropWritePhase(appDir);
}

// With appDir "/opt/app" (8 characters), "/opt/app/lib/a.so" is cut from position 9 and gives
// "lib/a.so".
QString ReleaseInstall::relativeToApp(const QString& path) const
{
    return path.mid(appDir.size() + 1); // every target was made as appDir + "/" + its relative path
}
