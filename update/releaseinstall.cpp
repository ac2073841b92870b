#include "releaseinstall.h"

#include "mainprogram.h"
#include "rawfiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

namespace files = orv::files;

namespace {

// Temporary files of an update start with this; the next run removes any it finds.
const std::string temporaryPrefix = ".orvanta-update-";

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(encoded(path));
}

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

void removeLeftoversUnder(const std::string& folder, bool topLevel)
{
    const std::optional<std::vector<files::FolderEntry>> entries = files::listFolder(folder);
    if (!entries)
        return;
    for (const files::FolderEntry& entry : *entries) {
        const std::string path = folder + '/' + entry.name;
        if (entry.name.rfind(temporaryPrefix, 0) == 0)
            files::removeTree(path);
        else if (entry.kind == files::Kind::Folder && !(topLevel && entry.name == "tmp"))
            removeLeftoversUnder(path, false);
    }
}

} // namespace

ReleaseInstall::ReleaseInstall(const QString& releaseDir, const QString& appDir, const QString& mainExeName)
    : mainExeName(mainExeName)
{
    walk(releaseDir, appDir, QString());
}

void ReleaseInstall::walk(const QString& source, const QString& target, const QString& relative)
{
    const std::optional<std::vector<files::FolderEntry>> entries = files::listFolder(encoded(source));
    if (!entries) {
        obstacles << QStringLiteral("无法读取新版本的文件夹“%1”").arg(relative.isEmpty() ? source : relative);
        return;
    }
    for (const files::FolderEntry& entry : *entries) {
        const QString name = QFile::decodeName(entry.name.c_str());
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        const QString from = source + QLatin1Char('/') + name;
        if (entry.kind == files::Kind::Folder)
            addFolder(from, target + QLatin1Char('/') + name, path);
        else if (entry.kind == files::Kind::File)
            addFile(from, target + QLatin1Char('/') + (relative.isEmpty() ? installedName(name, mainExeName) : name),
                    path);
        else
            obstacles << QStringLiteral("“%1”不是文件也不是文件夹").arg(path);
    }
}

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
    steps << Step{source, target, QString()};
    walk(source, target, relative);
}

void ReleaseInstall::addFile(const QString& source, const QString& target, const QString& relative)
{
    ++fileCount;
    const QString temporary = QFileInfo(target).path() + QLatin1Char('/')
                              + QString::fromStdString(temporaryPrefix) + QString::number(steps.size());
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

int ReleaseInstall::writeNewFiles(const Progress& progress)
{
    int failures = 0;
    int done = 0;
    for (const Step& step : qAsConst(steps)) {
        if (step.temporary.isEmpty()) {
            if (files::kindOf(encoded(step.target)) == files::Kind::Missing && !QDir().mkdir(step.target)) {
                qDebug() << "Failed to make the folder" << step.target;
                ++failures;
            }
            continue;
        }
        failures += writeStep(step) ? 0 : 1;
        progress(Phase::Write, ++done);
    }
    if (failures > 0)
        removeTemporaries();
    return failures;
}

// A file of its own only: a link someone left under the temporary name is never written through.
bool ReleaseInstall::writeStep(const Step& step)
{
    QFile from(step.source);
    QFile to(step.temporary);
    if (from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly | QIODevice::NewOnly) && copyContents(from, to)
        && to.setPermissions(from.permissions())) {
        to.close();
        return to.error() == QFileDevice::NoError;
    }
    qDebug() << "Failed to write" << step.target << from.errorString() << to.errorString();
    if (to.isOpen())
        to.remove();
    return false;
}

int ReleaseInstall::renameIntoPlace(const Progress& progress)
{
    int failures = 0;
    int done = 0;
    for (const Step& step : qAsConst(steps)) {
        if (step.temporary.isEmpty())
            continue;
        std::error_code error;
        std::filesystem::rename(fsPath(step.temporary), fsPath(step.target), error);
        if (error) {
            qDebug() << "Failed to replace" << step.target << QString::fromStdString(error.message());
            QFile::remove(step.temporary);
            ++failures;
        }
        progress(Phase::Rename, ++done);
    }
    return failures;
}

void ReleaseInstall::removeTemporaries()
{
    for (const Step& step : qAsConst(steps)) {
        if (!step.temporary.isEmpty())
            QFile::remove(step.temporary);
    }
}

void ReleaseInstall::removeLeftovers(const QString& appDir)
{
    removeLeftoversUnder(encoded(appDir), true);
}
