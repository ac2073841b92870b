#include "installjournal.h"

#include "rawfiles.h"
#include "workingfiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <filesystem>
#include <optional>

namespace files = orv::files;

namespace {

const QString forwardName = QStringLiteral("rename");
const QString backName = QStringLiteral("rollback");

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

files::Kind kindOf(const QString& path)
{
    return files::kindOf(encoded(path));
}

bool exists(const QString& path)
{
    return kindOf(path) != files::Kind::Missing;
}

// The old file of a target, kept beside it until the phase ends.
QString aside(const QString& temporary)
{
    return temporary + QStringLiteral("-old");
}

bool renamePath(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(encoded(from), encoded(to), error);
    if (error)
        qDebug() << "Failed to rename" << from << "to" << to << QString::fromStdString(error.message());
    return !error;
}

// A file (or link) that is gone counts as removed.
bool removeFile(const QString& path)
{
    std::error_code error;
    std::filesystem::remove(encoded(path), error);
    if (error)
        qDebug() << "Failed to remove" << path << QString::fromStdString(error.message());
    return !error;
}

QString journalPath(const QString& appDir)
{
    return appDir + QLatin1Char('/') + WorkingFiles::journal;
}

// Only paths inside the installation are ever touched, whatever the journal says.
bool isInside(const QString& relative)
{
    return !relative.isEmpty() && !QDir::isAbsolutePath(relative)
           && !relative.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

struct Recorded {
    QVector<InstallJournal::Step> steps;
    QStringList folders;
    bool back = false;
};

std::optional<Recorded> readJournal(const QString& appDir)
{
    QFile file(journalPath(appDir));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QString phase = root.value(QStringLiteral("phase")).toString();
    if (phase != forwardName && phase != backName)
        return std::nullopt;
    Recorded recorded;
    recorded.back = phase == backName;
    for (const QJsonValue& value : root.value(QStringLiteral("steps")).toArray()) {
        const QJsonArray pair = value.toArray();
        const InstallJournal::Step step{pair.at(0).toString(), pair.at(1).toString()};
        if (!isInside(step.target) || !isInside(step.temporary))
            return std::nullopt;
        recorded.steps << step;
    }
    for (const QJsonValue& value : root.value(QStringLiteral("folders")).toArray()) {
        if (!isInside(value.toString()))
            return std::nullopt;
        recorded.folders << value.toString();
    }
    return recorded;
}

} // namespace

InstallJournal::InstallJournal(const QString& appDir, QVector<Step> steps, QStringList newFolders)
    : appDir(appDir)
    , steps(std::move(steps))
    , newFolders(std::move(newFolders))
{
}

InstallJournal::Outcome InstallJournal::apply(const std::function<void(int done)>& progress, QString& failed)
{
    // The new files must be on the disk before the journal says they can be put in place.
    if (!files::flushFileSystem(encoded(appDir)) || !record(Direction::Forward)) {
        qDebug() << "Failed to record the install in" << journalPath(appDir);
        failed = WorkingFiles::journal;
        return rollBack();
    }
    return complete(progress, failed);
}

InstallJournal::Outcome InstallJournal::recover(const QString& appDir)
{
    if (!exists(journalPath(appDir)))
        return Outcome::Nothing;
    const std::optional<Recorded> recorded = readJournal(appDir);
    if (!recorded) {
        qDebug() << "The journal of a stopped install cannot be read:" << journalPath(appDir);
        return Outcome::Stuck;
    }
    const InstallJournal journal(appDir, recorded->steps, recorded->folders);
    QString failed;
    const Outcome outcome = recorded->back ? journal.rollBack() : journal.complete({}, failed);
    qDebug() << "A stopped install was"
             << (outcome == Outcome::Installed    ? "finished"
                 : outcome == Outcome::RolledBack ? "rolled back"
                                                  : "neither finished nor rolled back");
    return outcome;
}

InstallJournal::Outcome InstallJournal::complete(const std::function<void(int done)>& progress, QString& failed) const
{
    int done = 0;
    for (const Step& step : steps) {
        if (!replace(step)) {
            failed = step.target;
            return rollBack();
        }
        if (progress)
            progress(++done);
    }
    finish();
    return Outcome::Installed;
}

// A step whose new file is no longer beside its target was done before (a stopped run is being finished).
bool InstallJournal::replace(const Step& step) const
{
    const QString target = absolute(step.target);
    const QString temporary = absolute(step.temporary);
    if (!exists(temporary))
        return true;
    const files::Kind standing = kindOf(target);
    // The release check found a file or nothing here; a folder is never moved aside.
    if (standing == files::Kind::Folder) {
        qDebug() << "A folder stands where the new file goes:" << target;
        return false;
    }
    if (standing != files::Kind::Missing && !exists(aside(temporary)) && !renamePath(target, aside(temporary)))
        return false;
    return renamePath(temporary, target);
}

// Back to what stood there before: the old file kept aside, or nothing when the target had none (its new file is
// in place once it is no longer beside it).
bool InstallJournal::putBack(const Step& step) const
{
    const QString target = absolute(step.target);
    const QString temporary = absolute(step.temporary);
    bool back = true;
    if (exists(aside(temporary)))
        back = renamePath(aside(temporary), target);
    else if (!exists(temporary) && kindOf(target) != files::Kind::Folder)
        back = removeFile(target);
    return removeFile(temporary) && back;
}

InstallJournal::Outcome InstallJournal::rollBack() const
{
    // Recorded first, so a run stopped half-way through the rollback is rolled back, not finished, next time.
    record(Direction::Back);
    bool back = true;
    for (auto step = steps.crbegin(); step != steps.crend(); ++step)
        back = putBack(*step) && back;
    if (!back)
        return Outcome::Stuck;
    for (auto folder = newFolders.crbegin(); folder != newFolders.crend(); ++folder)
        QDir().rmdir(absolute(*folder)); // only when empty: something else may have been put there since
    removeFile(journalPath(appDir));
    return Outcome::RolledBack;
}

void InstallJournal::finish() const
{
    for (const Step& step : steps)
        removeFile(aside(absolute(step.temporary)));
    removeFile(journalPath(appDir));
}

bool InstallJournal::record(Direction direction) const
{
    QJsonArray stepList;
    for (const Step& step : steps)
        stepList.append(QJsonArray{step.target, step.temporary});
    const QJsonObject root{{QStringLiteral("phase"), direction == Direction::Forward ? forwardName : backName},
                           {QStringLiteral("steps"), stepList},
                           {QStringLiteral("folders"), QJsonArray::fromStringList(newFolders)}};
    QSaveFile file(journalPath(appDir));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) >= 0
           && file.commit();
}

QString InstallJournal::absolute(const QString& relative) const
{
    return appDir + QLatin1Char('/') + relative;
}

void finishInterruptedInstall(const QString& appDir)
{
    if (!exists(journalPath(appDir)))
        return;
    const files::FolderLock lock(encoded(appDir));
    if (!lock.held()) {
        qDebug() << "An update is being installed; its journal is left to the updater";
        return;
    }
    InstallJournal::recover(appDir);
}
