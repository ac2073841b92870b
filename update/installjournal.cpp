#include "installjournal.h"

#include "workingfiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace files = orv::files;

namespace {

const QString forwardName = QStringLiteral("rename");
const QString backName = QStringLiteral("rollback");
constexpr int formatVersion = 2;
const QString versionKey = QStringLiteral("version");
const QString phaseKey = QStringLiteral("phase");
const QString stepsKey = QStringLiteral("steps");
const QString foldersKey = QStringLiteral("folders");
const QString targetKey = QStringLiteral("target");
const QString newKey = QStringLiteral("new");
const QString asideKey = QStringLiteral("aside");
const QString newIdKey = QStringLiteral("newId");
const QString oldIdKey = QStringLiteral("oldId");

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

// The names a journal may give the new and the old file: working names right beside the target.
bool isWorkingName(const QString& name)
{
    return name.startsWith(WorkingFiles::temporaryPrefix) && !name.contains(QLatin1Char('/'));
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

// Opens the folder of a relative path below root, never through a link.
files::Folder::Walk folderOf(const files::Folder& root, const QString& relative, files::Folder& into)
{
    return root.walk(encoded(placeOf(relative).folder), into);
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

std::optional<InstallJournal::Entry> entryFrom(const QJsonObject& object)
{
    InstallJournal::Entry entry;
    entry.target = object.value(targetKey).toString();
    entry.temporary = object.value(newKey).toString();
    entry.aside = object.value(asideKey).toString();
    const std::optional<files::FileId> newFile = idFromText(object.value(newIdKey).toString());
    const std::optional<files::FileId> oldFile = idFromText(object.value(oldIdKey).toString());
    if (!isInside(entry.target) || !isWorkingName(entry.temporary) || !newFile
        || (!entry.aside.isEmpty() && (!isWorkingName(entry.aside) || !oldFile)))
        return std::nullopt;
    entry.newFile = *newFile;
    entry.oldFile = oldFile.value_or(files::FileId{});
    return entry;
}

struct Recorded {
    QVector<InstallJournal::Entry> entries;
    QStringList folders;
    bool back = false;
};

std::optional<Recorded> parseJournal(const QByteArray& bytes)
{
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    const QString phase = root.value(phaseKey).toString();
    if (root.value(versionKey).toInt() != formatVersion || (phase != forwardName && phase != backName))
        return std::nullopt;
    Recorded recorded;
    recorded.back = phase == backName;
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

std::optional<Recorded> readJournal(const QString& appDir, const files::Folder& root)
{
    QFile file(journalPath(appDir));
    if (!file.open(QIODevice::ReadOnly) || file.size() > InstallJournal::maxBytes)
        return std::nullopt;
    const std::optional<Recorded> recorded = parseJournal(file.read(InstallJournal::maxBytes));
    return recorded && staysInside(root, *recorded) ? recorded : std::nullopt;
}

// Keeps an unreadable journal under a name of its own, so it no longer stands in any update's way.
bool keepUnreadableJournal(const QString& appDir, const files::Folder& root)
{
    const QString stamp = WorkingFiles::unreadableJournal
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString kept = attempt == 0 ? stamp : stamp + QLatin1Char('-') + QString::number(attempt);
        if (root.kindOf(encoded(kept)) != files::Kind::Missing)
            continue;
        if (!root.link(encoded(WorkingFiles::journal), encoded(kept)))
            break;
        qDebug().noquote() << "The journal of a stopped install cannot be read; it was kept as" << kept;
        return root.remove(encoded(WorkingFiles::journal));
    }
    qDebug() << "The journal of a stopped install cannot be read, nor kept aside:" << journalPath(appDir);
    return false;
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

InstallJournal::Outcome InstallJournal::apply(const std::function<void(int done)>& progress, QString& failed)
{
    // The new files and the second names must be on the disk before the journal says they can be put in place.
    if (!prepare(failed) || !files::flushFileSystem(encoded(appDir)) || !record(Direction::Forward)) {
        if (failed.isEmpty())
            failed = WorkingFiles::journal;
        qDebug() << "Failed to prepare the install of" << failed;
        discard();
        return Outcome::RolledBack;
    }
    return complete(progress, failed);
}

InstallJournal::Outcome InstallJournal::recover(const QString& appDir)
{
    const files::Folder root(encoded(appDir));
    if (root.kindOf(encoded(WorkingFiles::journal)) == files::Kind::Missing)
        return Outcome::Nothing;
    const std::optional<Recorded> recorded = readJournal(appDir, root);
    if (!recorded)
        return keepUnreadableJournal(appDir, root) ? Outcome::Unreadable : Outcome::Stuck;
    const InstallJournal journal(appDir, recorded->entries, recorded->folders);
    QString failed;
    const Outcome outcome = recorded->back ? journal.rollBack() : journal.complete({}, failed);
    qDebug() << "A stopped install was"
             << (outcome == Outcome::Installed    ? "finished"
                 : outcome == Outcome::RolledBack ? "rolled back"
                                                  : "neither finished nor rolled back");
    return outcome;
}

// Learns the new file of each step and gives each old file its second name.
bool InstallJournal::prepare(QString& failed)
{
    for (Entry& entry : entries) {
        files::Folder folder;
        const std::string target = encoded(placeOf(entry.target).name);
        const std::string aside = encoded(entry.temporary + QStringLiteral("-old"));
        const std::optional<files::FileId> written = folderOf(root, entry.target, folder) == files::Folder::Walk::Opened
                                                         ? folder.idOf(encoded(entry.temporary))
                                                         : std::nullopt;
        const files::Kind standing = written ? folder.kindOf(target) : files::Kind::Missing;
        // The release check found a file or nothing here; a folder never gets a second name.
        if (!written || standing == files::Kind::Folder) {
            failed = entry.target;
            return false;
        }
        entry.newFile = *written;
        if (standing == files::Kind::Missing)
            continue;
        const std::optional<files::FileId> old =
            folder.remove(aside) && folder.link(target, aside) ? folder.idOf(aside) : std::nullopt;
        if (!old) {
            qDebug() << "Failed to keep the old file aside:" << entry.target;
            failed = entry.target;
            return false;
        }
        entry.aside = QFile::decodeName(aside.c_str());
        entry.oldFile = *old;
    }
    return true;
}

InstallJournal::Outcome InstallJournal::complete(const std::function<void(int done)>& progress, QString& failed) const
{
    int done = 0;
    for (const Entry& entry : entries) {
        if (!replace(entry)) {
            failed = entry.target;
            return rollBack();
        }
        if (progress)
            progress(++done);
    }
    finish();
    return Outcome::Installed;
}

// The new file takes the target's place in one rename, once its old file is known to be kept aside.
bool InstallJournal::replace(const Entry& entry) const
{
    files::Folder folder;
    if (folderOf(root, entry.target, folder) != files::Folder::Walk::Opened)
        return false;
    const std::string target = encoded(placeOf(entry.target).name);
    if (folder.idOf(target) == entry.newFile)
        return true;
    if (folder.idOf(encoded(entry.temporary)) != entry.newFile
        || (!entry.aside.isEmpty() && folder.idOf(encoded(entry.aside)) != entry.oldFile)) {
        qDebug() << "Neither the new file nor the old one is where the journal says:" << entry.target;
        return false;
    }
    return folder.rename(encoded(entry.temporary), target);
}

// Back to what stood there before the phase: the old file, or nothing when there was none. A target is
// removed only when it is the new file, and replaced only when it is the new file or gone. What someone else
// put there since is left as it is.
bool InstallJournal::putBack(const Entry& entry) const
{
    files::Folder folder;
    switch (folderOf(root, entry.target, folder)) {
    case files::Folder::Walk::Opened:
        break;
    case files::Folder::Walk::Missing: // a folder made for the release, removed by an earlier pass
        return entry.aside.isEmpty();
    case files::Folder::Walk::Refused:
        return false;
    }
    const std::string target = encoded(placeOf(entry.target).name);
    const std::string aside = encoded(entry.aside);
    const std::optional<files::FileId> standing = folder.idOf(target);
    bool back = true;
    if (entry.aside.isEmpty()) {
        if (standing == entry.newFile)
            back = folder.remove(target);
    } else if (standing != entry.oldFile) {
        if ((!standing || standing == entry.newFile) && folder.idOf(aside) == entry.oldFile)
            back = folder.rename(aside, target);
        else
            back = standing != entry.newFile; // the new file stays only when its old one is gone
        // The second name goes once the target is settled: it is the old file's only name while the new
        // file stands in its place.
        back = back && folder.remove(aside);
    } else {
        back = folder.remove(aside);
    }
    if (!back)
        qDebug() << "Failed to put back" << entry.target;
    return folder.remove(encoded(entry.temporary)) && back;
}

InstallJournal::Outcome InstallJournal::rollBack() const
{
    // Recorded first, so a run stopped half-way through the rollback is rolled back, not finished, next time.
    // Unrecorded, the next run finishes what it can and rolls back from there: either ends whole.
    record(Direction::Back);
    bool back = true;
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry)
        back = putBack(*entry) && back;
    if (!back)
        return Outcome::Stuck;
    removeNewFolders();
    return root.remove(encoded(WorkingFiles::journal)) ? Outcome::RolledBack : Outcome::Stuck;
}

// Before the phase was recorded: nothing installed changed; the second names and the new files go.
void InstallJournal::discard() const
{
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry)
        putBack(*entry);
    removeNewFolders();
    root.remove(encoded(WorkingFiles::journal)); // recorded, perhaps, though its folder was not flushed
}

// Only when empty: something else may have been put there since.
void InstallJournal::removeNewFolders() const
{
    for (auto made = newFolders.crbegin(); made != newFolders.crend(); ++made) {
        files::Folder folder;
        if (folderOf(root, *made, folder) == files::Folder::Walk::Opened)
            folder.removeFolder(encoded(placeOf(*made).name));
    }
}

// Without its journal the install is over; what the journal named is only a working file after that.
void InstallJournal::finish() const
{
    if (!root.remove(encoded(WorkingFiles::journal)))
        return;
    for (const Entry& entry : entries) {
        files::Folder folder;
        if (!entry.aside.isEmpty() && folderOf(root, entry.target, folder) == files::Folder::Walk::Opened)
            folder.remove(encoded(entry.aside));
    }
}

bool InstallJournal::record(Direction direction) const
{
    QJsonArray stepList;
    for (const Entry& entry : entries)
        stepList.append(entryObject(entry));
    const QJsonObject object{{versionKey, formatVersion},
                             {phaseKey, direction == Direction::Forward ? forwardName : backName},
                             {stepsKey, stepList},
                             {foldersKey, QJsonArray::fromStringList(newFolders)}};
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (bytes.size() > maxBytes) {
        qDebug() << "The journal of the install would take" << bytes.size() << "bytes, more than" << maxBytes;
        return false;
    }
    std::string error;
    if (!files::saveWhole(encoded(journalPath(appDir)), bytes.toStdString(), 0600, &error)) {
        qDebug().noquote() << "Failed to record the install:" << QString::fromStdString(error);
        return false;
    }
    return true;
}

void removeWorkingFiles(const QString& appDir)
{
    removeLeftoversUnder(encoded(appDir), true);
}

InstallJournal::Outcome finishInterruptedInstall(const QString& appDir)
{
    const files::FolderLock lock(encoded(appDir));
    if (!lock.held()) {
        qDebug() << "An update is being installed; its files are left to the updater";
        return InstallJournal::Outcome::Nothing;
    }
    const InstallJournal::Outcome outcome = InstallJournal::recover(appDir);
    if (outcome != InstallJournal::Outcome::Stuck)
        removeWorkingFiles(appDir);
    return outcome;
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
