#include "installjournal.h"

#include "systemcause.h"
#include "workingfiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <optional>

namespace files = orv::files;

namespace {

const QString writeName = QStringLiteral("write");
const QString forwardName = QStringLiteral("rename");
const QString backName = QStringLiteral("rollback");
constexpr int formatVersion = 2;
const QString versionKey = QStringLiteral("version");
const QString phaseKey = QStringLiteral("phase");
const QString deviceKey = QStringLiteral("device");
const QString stepsKey = QStringLiteral("steps");
const QString foldersKey = QStringLiteral("folders");
const QString targetKey = QStringLiteral("target");
const QString newKey = QStringLiteral("new");
const QString asideKey = QStringLiteral("aside");
const QString newIdKey = QStringLiteral("newId");
const QString oldIdKey = QStringLiteral("oldId");
const QString asideSuffix = QStringLiteral("-old");

std::string encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString journalPath(const QString& appDir)
{
    return appDir + QLatin1Char('/') + WorkingFiles::journal;
}

// The folder that holds a relative path, and the name in it.
struct Place {
    QString folder;
    QString name;
};

Place placeOf(const QString& relative)
{
    const int slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? Place{QString(), relative} : Place{relative.left(slash), relative.mid(slash + 1)};
}

// A path below the installation: relative, and no component empty, "." or "..".
bool isInside(const QString& relative)
{
    if (relative.isEmpty() || QDir::isAbsolutePath(relative))
        return false;
    for (const QString& part : relative.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// The name the updater gives a new file: the working prefix and the step's number.
bool isNewFileName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^%1(0|[1-9][0-9]{0,8})$")
                                                .arg(QRegularExpression::escape(WorkingFiles::temporaryPrefix)));
    return pattern.match(name).hasMatch();
}

QString asideNameOf(const QString& newFileName)
{
    return newFileName + asideSuffix;
}

QString idText(const files::FileId& id)
{
    return QStringLiteral("%1:%2:%3:%4").arg(id.device).arg(id.inode).arg(id.size).arg(id.modifiedNs);
}

std::optional<files::FileId> idFromText(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 4)
        return std::nullopt;
    bool ok[4] = {};
    const files::FileId id{parts[0].toULongLong(&ok[0]), parts[1].toULongLong(&ok[1]), parts[2].toLongLong(&ok[2]),
                           parts[3].toLongLong(&ok[3])};
    return ok[0] && ok[1] && ok[2] && ok[3] ? std::optional(id) : std::nullopt;
}

bool holds(const std::optional<files::FileId>& standing, const files::FileId& recorded)
{
    return standing && *standing == recorded;
}

// The old file where it stood, whatever was written into it since: the same file as the one recorded.
bool isOldFile(const std::optional<files::FileId>& standing, const files::FileId& old)
{
    return standing && standing->device == old.device && standing->inode == old.inode;
}

// A name beside the relative path `beside`, relative to the installation.
QString inFolderOf(const QString& beside, const QString& name)
{
    const QString folder = placeOf(beside).folder;
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// Opens the folder of a relative path below root, never through a link.
files::Folder::Walk folderOf(const files::Folder& root, const QString& relative, files::Folder& into)
{
    return root.walk(encoded(placeOf(relative).folder), into);
}

std::optional<unsigned long long> deviceOf(const files::Folder& root)
{
    const std::optional<files::FileId> id = root.idOf(".");
    return id ? std::optional(id->device) : std::nullopt;
}

QJsonObject entryObject(const InstallJournal::Entry& entry)
{
    QJsonObject object{{targetKey, entry.target}, {newKey, entry.temporary}, {newIdKey, idText(entry.newFile)}};
    if (!entry.aside.isEmpty()) {
        object.insert(asideKey, entry.aside);
        object.insert(oldIdKey, idText(entry.oldFile));
    }
    return object;
}

// Only the names the updater itself gives: anything else is not a journal of ours.
std::optional<InstallJournal::Entry> entryFrom(const QJsonObject& object)
{
    InstallJournal::Entry entry;
    entry.target = object.value(targetKey).toString();
    entry.temporary = object.value(newKey).toString();
    entry.aside = object.value(asideKey).toString();
    const std::optional<files::FileId> newFile = idFromText(object.value(newIdKey).toString());
    const std::optional<files::FileId> oldFile = idFromText(object.value(oldIdKey).toString());
    if (!isInside(entry.target) || !isNewFileName(entry.temporary) || !newFile
        || (!entry.aside.isEmpty() && (entry.aside != asideNameOf(entry.temporary) || !oldFile)))
        return std::nullopt;
    entry.newFile = *newFile;
    entry.oldFile = oldFile.value_or(files::FileId{});
    return entry;
}

struct Recorded {
    QString phase;
    std::optional<unsigned long long> device; // the installation's, when the journal was written
    QVector<InstallJournal::Entry> entries;
    QStringList folders;
};

std::optional<Recorded> parseJournal(const QByteArray& bytes)
{
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    Recorded recorded;
    recorded.phase = root.value(phaseKey).toString();
    if (root.value(versionKey).toInt() != formatVersion
        || (recorded.phase != writeName && recorded.phase != forwardName && recorded.phase != backName))
        return std::nullopt;
    if (root.contains(deviceKey)) {
        bool ok = false;
        recorded.device = root.value(deviceKey).toString().toULongLong(&ok);
        if (!ok)
            return std::nullopt;
    }
    for (const QJsonValue& value : root.value(stepsKey).toArray()) {
        const std::optional<InstallJournal::Entry> entry = entryFrom(value.toObject());
        if (!entry)
            return std::nullopt;
        recorded.entries << *entry;
    }
    for (const QJsonValue& value : root.value(foldersKey).toArray()) {
        if (!isInside(value.toString()))
            return std::nullopt;
        recorded.folders << value.toString();
    }
    return recorded;
}

// A journal that names a path through a link (or anything else no folder) would reach outside the installation.
bool staysInside(const files::Folder& root, const Recorded& recorded)
{
    files::Folder folder;
    for (const InstallJournal::Entry& entry : recorded.entries) {
        if (folderOf(root, entry.target, folder) == files::Folder::Walk::Refused)
            return false;
    }
    for (const QString& made : recorded.folders) {
        if (folderOf(root, made, folder) == files::Folder::Walk::Refused)
            return false;
    }
    return true;
}

// Only a regular file, read without blocking: a FIFO or a folder at the journal's name is no journal.
std::optional<Recorded> readJournal(const files::Folder& root)
{
    const std::optional<std::string> bytes = root.readRegularFile(encoded(WorkingFiles::journal), InstallJournal::maxBytes);
    if (!bytes)
        return std::nullopt;
    const std::optional<Recorded> recorded = parseJournal(QByteArray::fromStdString(*bytes));
    return recorded && staysInside(root, *recorded) ? recorded : std::nullopt;
}

// The same disk may carry another number after a restart: the files recorded on the installation's disk are
// the ones now on its present one.
void followRenumberedDisk(Recorded& recorded, const files::Folder& root)
{
    const std::optional<unsigned long long> now = deviceOf(root);
    if (!recorded.device || !now || *recorded.device == *now)
        return;
    qDebug() << "The installation's disk was renumbered since the install was recorded";
    for (InstallJournal::Entry& entry : recorded.entries) {
        for (files::FileId* id : {&entry.newFile, &entry.oldFile}) {
            if (id->device == *recorded.device)
                id->device = *now;
        }
    }
}

// Keeps an unreadable journal under a name of its own, so it no longer stands in any update's way; 0, or the
// system's error number of the rename that failed.
int keepUnreadableJournal(const QString& appDir, const files::Folder& root)
{
    const QString stamp = WorkingFiles::unreadableJournal
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString kept = attempt == 0 ? stamp : stamp + QLatin1Char('-') + QString::number(attempt);
        if (root.renameToFree(encoded(WorkingFiles::journal), encoded(kept))) {
            qDebug().noquote() << "The journal of a stopped install cannot be read; it was kept as" << kept;
            return 0;
        }
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    qDebug() << "The journal of a stopped install cannot be read, nor kept aside:" << journalPath(appDir)
             << std::strerror(error);
    return error;
}

// The names an old file takes beside a target someone else put a file at: "<name>.old", then "<name>.old-2" and
// on, up to the last attempt.
constexpr int keptNameAttempts = 100;

QString keptNameOf(const QString& name, int attempt)
{
    const QString kept = name + QStringLiteral(".old");
    return attempt == 1 ? kept : kept + QLatin1Char('-') + QString::number(attempt);
}

// The cause the system gave, or what the recovery found, for the user.
QString failureCause(int error)
{
    return error == 0 ? QStringLiteral("原有文件不在安装记录所说的位置") : systemCause(error);
}

void removeLeftoversUnder(const std::string& folder, bool topLevel)
{
    static const std::string temporaryPrefix = encoded(WorkingFiles::temporaryPrefix);
    static const std::string journalCopy = encoded(WorkingFiles::journal + QLatin1Char('.'));
    static const std::string extractFolder = encoded(WorkingFiles::extractFolder);
    static const std::string archive = encoded(WorkingFiles::archive);
    const std::optional<std::vector<files::FolderEntry>> entries = files::listFolder(folder);
    if (!entries)
        return;
    for (const files::FolderEntry& entry : *entries) {
        const std::string path = folder + '/' + entry.name;
        const bool working = entry.name.rfind(temporaryPrefix, 0) == 0
                             || (topLevel
                                 && (entry.name.rfind(journalCopy, 0) == 0 || entry.name == extractFolder
                                     || entry.name == archive));
        if (working)
            files::removeTree(path);
        else if (entry.kind == files::Kind::Folder)
            removeLeftoversUnder(path, false);
    }
}

QString outcomeText(InstallJournal::Outcome outcome)
{
    switch (outcome) {
    case InstallJournal::Outcome::Installed:
        return QStringLiteral("finished");
    case InstallJournal::Outcome::RolledBack:
        return QStringLiteral("rolled back");
    default:
        return QStringLiteral("neither finished nor rolled back");
    }
}

} // namespace

InstallJournal::InstallJournal(const QString& appDir, const QVector<Step>& steps, QStringList newFolders)
    : appDir(appDir)
    , root(encoded(appDir))
    , newFolders(std::move(newFolders))
{
    for (const Step& step : steps)
        entries << Entry{step.target, placeOf(step.temporary).name, QString(), {}, {}};
}

InstallJournal::InstallJournal(const QString& appDir, QVector<Entry> entries, QStringList newFolders)
    : appDir(appDir)
    , root(encoded(appDir))
    , entries(std::move(entries))
    , newFolders(std::move(newFolders))
{
}

InstallJournal::Result InstallJournal::apply(const std::function<void(int done)>& progress)
{
    // The new files and the second names must be on the disk before the journal says they can be put in place.
    if (!prepare() || !flushed() || !record(Phase::Rename)) {
        qDebug() << "Failed to prepare the install of" << (result.failed.isEmpty() ? WorkingFiles::journal : result.failed);
        discard();
        result.outcome = Outcome::RolledBack;
        return result;
    }
    result.outcome = complete(progress);
    return result;
}

bool InstallJournal::recordWritePhase(const QString& appDir, const QStringList& newFolders, Result& result)
{
    InstallJournal journal(appDir, QVector<Entry>(), newFolders);
    const bool recorded = journal.record(Phase::Write);
    result = journal.result;
    return recorded;
}

void InstallJournal::dropWritePhase(const QString& appDir)
{
    files::Folder(encoded(appDir)).remove(encoded(WorkingFiles::journal));
}

InstallJournal::Result InstallJournal::recover(const QString& appDir)
{
    const files::Folder root(encoded(appDir));
    Result unread;
    if (root.kindOf(encoded(WorkingFiles::journal)) == files::Kind::Missing)
        return unread;
    std::optional<Recorded> recorded = readJournal(root);
    if (!recorded) {
        unread.error = keepUnreadableJournal(appDir, root);
        unread.outcome = unread.error == 0 ? Outcome::Unreadable : Outcome::Stuck;
        if (unread.error != 0) {
            unread.cause = Cause::Journal;
            unread.notices << QStringLiteral("上次更新被中断，其安装记录无法读取，也无法移到一边（%1），安装目录中可能新旧文件混杂，"
                                             "所有文件均保持原样。")
                                      .arg(systemCause(unread.error))
                                  + installFolderAdvice(unread.error);
        }
        return unread;
    }
    followRenumberedDisk(*recorded, root);
    InstallJournal journal(appDir, recorded->entries, recorded->folders);
    if (recorded->phase == writeName) {
        journal.result.outcome = journal.discardWritePhase();
        return journal.result;
    }
    if (!journal.identitiesMatch()) {
        qDebug() << "No file of the installation is what the journal of a stopped install recorded; all are kept";
        journal.result.cause = Cause::Identities;
        journal.result.outcome = Outcome::Stuck;
        journal.result.notices.prepend(
            QStringLiteral("上次更新在安装途中被中断，之后安装目录被复制或移到了别的磁盘，这次更新已无法完成，也无法还原，"
                           "目录中可能新旧文件混杂，所有文件均保持原样。有新版本时，在线更新会在这个目录中装上完整的新版本；"
                           "也可以从官网下载安装包，安装到一个新的目录中。"));
        return journal.result;
    }
    journal.result.outcome = recorded->phase == backName ? journal.rollBack() : journal.complete({});
    qDebug().noquote() << "A stopped install was" << outcomeText(journal.result.outcome);
    if (journal.result.outcome == Outcome::Stuck)
        journal.result.notices.prepend(QStringLiteral("上次中断的更新未能完成，也未能还原（%1），下次启动时将再次尝试。")
                                           .arg(failureCause(journal.result.error))
                                       + installFolderAdvice(journal.result.error));
    else if (!journal.result.notices.isEmpty())
        journal.result.notices.prepend(QStringLiteral("上次中断的更新未安装，其余文件均已还原为原有版本。"));
    return journal.result;
}

int InstallJournal::discardStale(const QString& appDir)
{
    if (files::Folder(encoded(appDir)).remove(encoded(WorkingFiles::journal)))
        return 0;
    const int error = errno;
    qDebug() << "Failed to remove the journal of another folder's files:" << std::strerror(error);
    return error;
}

// Learns the new file of each step and gives each old file its second name.
bool InstallJournal::prepare()
{
    for (Entry& entry : entries) {
        files::Folder folder;
        const std::string target = encoded(placeOf(entry.target).name);
        const std::string aside = encoded(asideNameOf(entry.temporary));
        const std::optional<files::FileId> written = folderOf(root, entry.target, folder) == files::Folder::Walk::Opened
                                                         ? folder.idOf(encoded(entry.temporary))
                                                         : std::nullopt;
        const files::Kind standing = written ? folder.kindOf(target) : files::Kind::Missing;
        // The release check found a file or nothing here; a folder never gets a second name.
        if (!written || standing == files::Kind::Folder)
            return failAt(entry.target, 0);
        entry.newFile = *written;
        if (standing == files::Kind::Missing)
            continue;
        const bool linked = folder.remove(aside) && folder.link(target, aside);
        const int error = errno;
        const std::optional<files::FileId> old = linked ? folder.idOf(aside) : std::nullopt;
        if (!old) {
            qDebug() << "Failed to keep the old file aside:" << entry.target << std::strerror(error);
            failAt(entry.target, linked ? 0 : error);
            if (!linked && (error == EPERM || error == EOPNOTSUPP))
                result.cause = Cause::HardLinks;
            return false;
        }
        entry.aside = QFile::decodeName(aside.c_str());
        entry.oldFile = *old;
    }
    return true;
}

InstallJournal::Outcome InstallJournal::complete(const std::function<void(int done)>& progress)
{
    int done = 0;
    for (const Entry& entry : entries) {
        if (!replace(entry))
            return rollBack();
        if (progress)
            progress(++done);
    }
    return finish();
}

// The new file takes the target's place in one rename, once its old file is known to be kept aside and
// nothing else stands at the target: a file someone saved there since is never replaced.
bool InstallJournal::replace(const Entry& entry)
{
    files::Folder folder;
    if (folderOf(root, entry.target, folder) != files::Folder::Walk::Opened)
        return failAt(entry.target, 0);
    const std::string target = encoded(placeOf(entry.target).name);
    const std::optional<files::FileId> standing = folder.idOf(target);
    if (holds(standing, entry.newFile))
        return true;
    const bool oldStands = entry.aside.isEmpty()
                               ? !standing
                               : holds(folder.idOf(encoded(entry.aside)), entry.oldFile)
                                     && (!standing || holds(standing, entry.oldFile));
    if (!holds(folder.idOf(encoded(entry.temporary)), entry.newFile) || !oldStands) {
        qDebug() << "Neither the new file nor the old one is where the journal says:" << entry.target;
        return failAt(entry.target, 0);
    }
    // Where the release adds a file, a file made there in the meantime stays.
    const bool moved = entry.aside.isEmpty() ? folder.renameToFree(encoded(entry.temporary), target)
                                             : folder.rename(encoded(entry.temporary), target);
    return moved || failAt(entry.target, errno);
}

// Back to what stood there before the phase: the old file, or nothing when there was none. A target is
// removed only when it is the new file, and replaced only when it is the new file or gone; the old file's
// second name goes only once the old file is back. What someone else put there since is left as found.
bool InstallJournal::putBack(const Entry& entry)
{
    files::Folder folder;
    switch (folderOf(root, entry.target, folder)) {
    case files::Folder::Walk::Opened:
        break;
    case files::Folder::Walk::Missing: // a folder made for the release, removed by an earlier pass
        return entry.aside.isEmpty() || notPutBack(entry.target, ENOENT);
    case files::Folder::Walk::Refused:
        return notPutBack(entry.target, ENOTDIR);
    }
    const std::optional<files::FileId> standing = folder.idOf(encoded(placeOf(entry.target).name));
    const bool back =
        entry.aside.isEmpty() ? removeAdded(folder, entry, standing) : restoreOld(folder, entry, standing);
    const int error = errno;
    const bool removed = folder.remove(encoded(entry.temporary));
    if (!back)
        return notPutBack(entry.target, error);
    return removed || notPutBack(entry.target, errno);
}

void InstallJournal::removeNewFile(const Entry& entry) const
{
    files::Folder folder;
    if (folderOf(root, entry.target, folder) == files::Folder::Walk::Opened)
        folder.remove(encoded(entry.temporary));
}

bool InstallJournal::notPutBack(const QString& target, int error)
{
    qDebug() << "Failed to put back" << target << std::strerror(error);
    stopped = Failure{target, error};
    return false;
}

// Where the release added the target: it goes when it is the new file; anything else there is someone's.
bool InstallJournal::removeAdded(const files::Folder& folder, const Entry& entry,
                                 const std::optional<files::FileId>& standing)
{
    if (holds(standing, entry.newFile))
        return folder.remove(encoded(placeOf(entry.target).name));
    if (standing)
        leaveAsFound(entry);
    return true;
}

// Where the release replaced the target. Each step is recognised afterwards from what stands, so a pass stopped
// anywhere is ended by the next: the old file back at the target, kept under a plain name beside someone's file,
// or changed where it stood. False with errno 0 when the old file is nowhere the journal or a pass puts it:
// nothing is removed then.
bool InstallJournal::restoreOld(const files::Folder& folder, const Entry& entry,
                                const std::optional<files::FileId>& standing)
{
    const std::string target = encoded(placeOf(entry.target).name);
    const std::string aside = encoded(entry.aside);
    const std::optional<files::FileId> old = folder.idOf(aside);
    if (holds(standing, entry.oldFile))
        return folder.remove(aside);
    if (holds(old, entry.oldFile)) {
        const bool free = !standing || holds(standing, entry.newFile);
        return free ? folder.rename(aside, target) : keepOldBeside(folder, entry);
    }
    if (isOldFile(standing, entry.oldFile)) { // written into where it stood: it stays there
        leaveAsFound(entry);
        return folder.remove(aside);
    }
    const QString kept = old ? QString() : keptBeside(folder, entry);
    if (!kept.isEmpty()) {
        leaveAsFound(entry, kept);
        return true;
    }
    errno = 0;
    return false;
}

// Someone put a file of their own at the target: it stays, and the old file takes a plain name beside it.
bool InstallJournal::keepOldBeside(const files::Folder& folder, const Entry& entry)
{
    const QString name = placeOf(entry.target).name;
    for (int attempt = 1; attempt <= keptNameAttempts; ++attempt) {
        const QString kept = keptNameOf(name, attempt);
        if (folder.renameToFree(encoded(entry.aside), encoded(kept))) {
            leaveAsFound(entry, inFolderOf(entry.target, kept));
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// Where an earlier pass kept the old file beside someone's (relative to the installation); empty when it did not.
QString InstallJournal::keptBeside(const files::Folder& folder, const Entry& entry) const
{
    const QString name = placeOf(entry.target).name;
    for (int attempt = 1; attempt <= keptNameAttempts; ++attempt) {
        const QString kept = keptNameOf(name, attempt);
        if (holds(folder.idOf(encoded(kept)), entry.oldFile))
            return inFolderOf(entry.target, kept);
    }
    return QString();
}

void InstallJournal::leaveAsFound(const Entry& entry, const QString& oldKeptAs)
{
    qDebug().noquote() << "Left as found, neither the old nor the new file:" << entry.target;
    QString notice = QStringLiteral("“%1”已被其他程序改动，保持原样").arg(entry.target);
    if (!oldKeptAs.isEmpty())
        notice += QStringLiteral("；原有文件另存为“%1”").arg(oldKeptAs);
    result.notices << notice + QStringLiteral("。");
}

InstallJournal::Outcome InstallJournal::rollBack()
{
    // Recorded first, so a run stopped half-way through the rollback is rolled back, not finished, next time.
    // Unrecorded, nothing is put back: the next run takes the phase up as the journal still says.
    if (!record(Phase::Rollback))
        return Outcome::Stuck;
    bool back = true;
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry)
        back = putBack(*entry) && back;
    if (!back || !removeNewFolders(&stopped)) {
        failAt(stopped.path, stopped.error); // what keeps the rollback from its end
        return Outcome::Stuck;
    }
    return removeJournal() ? Outcome::RolledBack : Outcome::Stuck;
}

// Before the phase was recorded: nothing installed changed; the second names and the new files go. A step the
// preparation did not reach has only its new file: what stands at its target is its old file.
void InstallJournal::discard()
{
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (entry->newFile == files::FileId{})
            removeNewFile(*entry);
        else
            putBack(*entry);
    }
    // The journal may be the write phase's, or this phase's, written though its folder was not flushed; while a
    // new folder stays, it stays too, so the next run removes that.
    if (removeNewFolders())
        root.remove(encoded(WorkingFiles::journal));
}

// A run stopped while it wrote the new files: nothing installed changed. Its files go, the folders it made
// once they are empty, and its record last.
InstallJournal::Outcome InstallJournal::discardWritePhase()
{
    removeWorkingFiles(appDir);
    return removeNewFolders() && removeJournal() ? Outcome::RolledBack : Outcome::Stuck;
}

// A copied folder, or one that was not the installation the journal was written in, holds none of the files
// it recorded; judging by names alone there would take every old file for someone else's.
bool InstallJournal::identitiesMatch() const
{
    bool anyStands = false;
    for (const Entry& entry : entries) {
        files::Folder folder;
        if (folderOf(root, entry.target, folder) != files::Folder::Walk::Opened)
            continue;
        const std::optional<files::FileId> standing = folder.idOf(encoded(placeOf(entry.target).name));
        const std::optional<files::FileId> written = folder.idOf(encoded(entry.temporary));
        const std::optional<files::FileId> old =
            entry.aside.isEmpty() ? std::nullopt : folder.idOf(encoded(entry.aside));
        if (holds(standing, entry.newFile) || holds(written, entry.newFile)
            || (!entry.aside.isEmpty() && (holds(standing, entry.oldFile) || holds(old, entry.oldFile))))
            return true;
        anyStands = anyStands || standing || written || old;
    }
    return !anyStands;
}

// Only when empty: something else may have been put there since, and stays. False when one that is empty, or
// may be, could not be removed: `failure` (when given) then names it and the system's error number.
bool InstallJournal::removeNewFolders(Failure* failure) const
{
    bool removed = true;
    for (auto made = newFolders.crbegin(); made != newFolders.crend(); ++made) {
        files::Folder folder;
        if (folderOf(root, *made, folder) != files::Folder::Walk::Opened)
            continue;
        const bool gone = folder.removeFolder(encoded(placeOf(*made).name)) || errno == ENOENT || errno == ENOTEMPTY
                          || errno == EEXIST;
        const int error = errno;
        if (!gone) {
            qDebug() << "Failed to remove the folder" << *made << std::strerror(error);
            if (failure)
                *failure = Failure{*made, error};
        }
        removed = gone && removed;
    }
    return removed;
}

// Without its journal the install is over; an old file's second name goes once the new file is known to stand
// in its place.
InstallJournal::Outcome InstallJournal::finish()
{
    if (!removeJournal())
        return Outcome::Stuck;
    for (const Entry& entry : entries) {
        files::Folder folder;
        if (entry.aside.isEmpty() || folderOf(root, entry.target, folder) != files::Folder::Walk::Opened)
            continue;
        if (holds(folder.idOf(encoded(placeOf(entry.target).name)), entry.newFile))
            folder.remove(encoded(entry.aside));
    }
    return Outcome::Installed;
}

bool InstallJournal::flushed()
{
    if (files::flushFileSystem(encoded(appDir)))
        return true;
    result.cause = Cause::Journal;
    result.error = errno;
    return false;
}

bool InstallJournal::removeJournal()
{
    if (root.remove(encoded(WorkingFiles::journal)))
        return true;
    result.cause = Cause::Journal;
    result.error = errno;
    qDebug() << "Failed to remove the journal of the install:" << std::strerror(result.error);
    return false;
}

bool InstallJournal::failAt(const QString& target, int error)
{
    result.cause = Cause::Target;
    result.failed = target;
    result.error = error;
    return false;
}

bool InstallJournal::record(Phase phase)
{
    QJsonArray stepList;
    for (const Entry& entry : entries)
        stepList.append(entryObject(entry));
    const std::optional<unsigned long long> device = deviceOf(root);
    QJsonObject object{{versionKey, formatVersion},
                       {phaseKey, phase == Phase::Write ? writeName : phase == Phase::Rename ? forwardName : backName},
                       {stepsKey, stepList},
                       {foldersKey, QJsonArray::fromStringList(newFolders)}};
    if (device)
        object.insert(deviceKey, QString::number(*device));
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::string error;
    int code = 0;
    if (bytes.size() > maxBytes) {
        error = "it would be larger than " + std::to_string(maxBytes) + " bytes";
        code = EFBIG;
    } else if (files::saveWhole(encoded(journalPath(appDir)), bytes.toStdString(), 0600, &error, &code)) {
        return true;
    }
    qDebug().noquote() << "Failed to record the install:" << QString::fromStdString(error);
    result.cause = Cause::Journal;
    result.error = code;
    return false;
}

void removeWorkingFiles(const QString& appDir)
{
    removeLeftoversUnder(encoded(appDir), true);
}

InstallJournal::Result finishInterruptedInstall(const QString& appDir)
{
    const files::FolderLock lock(encoded(appDir));
    if (!lock.held()) {
        qDebug() << "An update is being installed; its files are left to the updater";
        return {};
    }
    const InstallJournal::Result result = InstallJournal::recover(appDir);
    if (result.outcome != InstallJournal::Outcome::Stuck)
        removeWorkingFiles(appDir);
    return result;
}

QStringList takeUntoldUnreadableJournals(const QString& appDir)
{
    const files::Folder root(encoded(appDir));
    QStringList untold;
    const std::optional<std::vector<files::FolderEntry>> entries = files::listFolder(encoded(appDir));
    for (const files::FolderEntry& entry : entries.value_or(std::vector<files::FolderEntry>{})) {
        const QString name = QFile::decodeName(entry.name.c_str());
        if (!name.startsWith(WorkingFiles::unreadableJournal) || name.endsWith(WorkingFiles::toldSuffix))
            continue;
        if (root.rename(entry.name, encoded(name + WorkingFiles::toldSuffix)))
            untold << name;
    }
    return untold;
}
