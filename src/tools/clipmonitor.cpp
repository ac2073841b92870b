/*
 * Keeps the clipboard history in memory and in a file that other processes may write too. The poll
 * thread in run() has the reader fetch the text on its own thread, and addText() puts it through
 * edit() and saves it. Edits from the window try to save at once and otherwise leave the save to
 * the poll thread. A save merges the edits into what the file holds now. `saveMutex` is taken
 * before `historyMutex`, never the other way round; `pollMutex` guards the flags and the answer
 * the poll thread waits for.
 */
#include "clipmonitor.h"

#include "clipboardreader.h"
#include "savenotices.h"
#include "wholefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>

#include <cerrno>
#include <utility>

namespace {

// Whatever was copied, passwords included: only the owner may read it.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// "clipdata.dat.damaged-20240501-142233", with a number added when that name is taken.
QString asideName(const QString& fileName)
{
    const QString stamped = fileName + QStringLiteral(".damaged-")
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stamped;
    for (int n = 2; QFile::exists(name); ++n)
        name = stamped + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace

ClipMonitor* ClipMonitor::instance()
{
    static ClipMonitor* const monitor = new ClipMonitor;
    return monitor;
}

ClipMonitor::ClipMonitor(const QString& fileName) : fileName(fileName), reader(new ClipboardReader)
{
    // Needed for signals that carry these types to reach receivers in other threads.
    qRegisterMetaType<ClipData>("ClipData");
    qRegisterMetaType<QList<ClipData>>("QList<ClipData>");
    readFromFile();
}

ClipMonitor::~ClipMonitor()
{
    // A save of the poll's may wait for another process's lock longer: the members it uses go once it ended.
    if (!stop(readWaitMs))
        wait();
    delete reader; // drops a read still queued for it
}

void ClipMonitor::addText(QString text)
{
    if (edit(Edit{Edit::Kind::Add, text}))
        saveToFile();
}

QList<ClipData> ClipMonitor::history()
{
    QMutexLocker lock(&historyMutex);
    return entries;
}

QList<ClipData> ClipMonitor::deleteItem(QString text)
{
    if (edit(Edit{Edit::Kind::Remove, text}))
        saveFromWindow();
    // The history after the edit; its save may still be left to the poll thread.
    return history();
}

QList<ClipData> ClipMonitor::setLockState(QString text, bool locked)
{
    if (edit(Edit{locked ? Edit::Kind::Lock : Edit::Kind::Unlock, text}))
        saveFromWindow();
    return history();
}

void ClipMonitor::clear()
{
    if (edit(Edit{Edit::Kind::Clear, QString()}))
        saveFromWindow();
}

bool ClipMonitor::apply(QList<ClipData>& history, const Edit& change)
{
    switch (change.kind) {
    case Edit::Kind::Add:
        return ClipHistory::add(history, change.text);
    case Edit::Kind::Remove:
        return ClipHistory::remove(history, change.text);
    case Edit::Kind::Lock:
    case Edit::Kind::Unlock:
        return ClipHistory::setLocked(history, change.text, change.kind == Edit::Kind::Lock);
    case Edit::Kind::Clear:
        break;
    }
    // Only Clear gets here; locked entries go as well.
    const bool changed = !history.isEmpty();
    history.clear();
    return changed;
}

// Makes one change under the lock and announces the list even when nothing changed.
bool ClipMonitor::edit(const Edit& change)
{
    QMutexLocker lock(&historyMutex);
    const bool changed = apply(entries, change);
    if (changed) {
        ++editsMade;
        // add() also reports a change when it only made room, so the text is looked up before it
        // counts as fresh. The edit number stored with it lets a save tell the texts it wrote from
        // later ones.
        if (change.kind == Edit::Kind::Add && ClipHistory::contains(entries, change.text))
            fresh.insert(change.text, editsMade);
        // Fresh texts that were removed or pushed out are forgotten, or the next merge would look
        // for them in vain.
        for (auto entry = fresh.begin(); entry != fresh.end();)
            entry = ClipHistory::contains(entries, entry.key()) ? std::next(entry) : fresh.erase(entry);
    }
    emit listUpdated(entries); // under the lock: the history and its announcements change together
    return changed;
}

bool ClipMonitor::saveToFile()
{
    QMutexLocker saving(&saveMutex);
    return save(saveLockWaitMs).saved;
}

// The caller holds `saveMutex`.
SaveResult ClipMonitor::save(int lockWaitMs)
{
    const SaveResult saved = writeUnderLock(lockWaitMs);
    // A save that would not wait and found the file locked is not reported, since saveFromWindow()
    // hands it on. Other results are, success included.
    if (saved || saved.error != EWOULDBLOCK || lockWaitMs != 0)
        SaveNotices::report(saved);
    return saved;
}

SaveResult ClipMonitor::saveEdits(int lockWaitMs)
{
    QMutexLocker saving(&saveMutex);
    {
        // Released before the write, as writeEdits() takes the same mutex itself.
        QMutexLocker history(&historyMutex);
        if (!unsaved())
            return SaveResult{};
    }
    return writeUnderLock(lockWaitMs);
}

SaveResult ClipMonitor::writeUnderLock(int lockWaitMs)
{
    // Held over reading, merging and writing, so a save by another process that takes this lock
    // cannot fall in between and be lost.
    const SaveLock lock(fileName, lockWaitMs);
    return lock.held() ? writeEdits() : lock.failure();
}

void ClipMonitor::saveFromWindow()
{
    // Without the poll thread nobody would pick up a handed-over save, so it is done here, waiting
    // for the lock if need be.
    if (!isRunning()) {
        saveToFile();
        return;
    }
    // A save of the poll's thread under way may be waiting for another process: the edit goes with the next.
    if (saveMutex.tryLock()) {
        // Does not wait for another process, so the window is not held up. Other failures were
        // reported by save() and are not handed on.
        const bool heldElsewhere = save(0).error == EWOULDBLOCK;
        saveMutex.unlock();
        if (!heldElsewhere)
            return;
    }
    QMutexLocker lock(&pollMutex);
    // Set under `pollMutex`, so the poll thread cannot miss it between checking the flag and going
    // to sleep.
    saveWanted = true;
    pollWake.wakeAll();
}

SaveResult ClipMonitor::writeEdits()
{
    const std::optional<ClipHistory::Loaded> stored = mayOverwrite ? readStored() : std::nullopt;
    if (!stored)
        return saveFailed(fileName, QStringLiteral("原有文件无法读取，也无法另存一份，为保留它而不再写入"));
    // A snapshot of the edits so far; the lock is then released so that edits need not wait for
    // the disk. If edit 6 comes while edits up to 5 are written, `lastEdit` stays 5.
    QMutexLocker lock(&historyMutex);
    const QList<ClipData> base = saved;
    const QList<ClipData> ours = entries;
    const QSet<QString> copied = freshTexts(0);
    const quint64 lastEdit = editsMade;
    lock.unlock();
    const QList<ClipData> merged = ClipHistory::rebase(base, ours, copied, stored->entries);
    const SaveResult written = saveWholeFile(fileName, ClipHistory::serialize(merged), ownerOnly);
    lock.relock();
    // `saved` and `fresh` stay as they were, so the next save carries the same edits again.
    if (!written)
        return written;
    saved = merged;
    // The edits made while this save wrote, made again on what it wrote, with what another process saved.
    const QList<ClipData> now = ClipHistory::rebase(ours, entries, freshTexts(lastEdit), merged);
    // With `lastEdit` 5, a text from edit 4 is in the file now and goes; one from edit 6 stays for
    // the next save.
    for (auto entry = fresh.begin(); entry != fresh.end();)
        entry = entry.value() <= lastEdit ? fresh.erase(entry) : std::next(entry);
    // Differs when the merge brought in another process's changes.
    if (now != entries) {
        entries = now;
        emit listUpdated(entries);
    }
    return written;
}

QSet<QString> ClipMonitor::freshTexts(quint64 after) const
{
    QSet<QString> texts;
    for (auto entry = fresh.cbegin(); entry != fresh.cend(); ++entry) {
        if (entry.value() > after)
            texts.insert(entry.key());
    }
    return texts;
}

void ClipMonitor::readFromFile()
{
    QMutexLocker saving(&saveMutex);
    // Never waited for at the start: read all the same, as on a disk that takes no lock file.
    const SaveLock lock(fileName, 0);
    const std::optional<ClipHistory::Loaded> stored = readStored();
    // The history starts empty, and `mayOverwrite` is false, which keeps later saves off the file.
    if (!stored)
        return;
    {
        QMutexLocker history(&historyMutex);
        entries = stored->entries;
        // The base that the first save compares with.
        saved = entries;
    }
    // Rewritten at once from what was kept, so the damage is met and reported only once.
    if (stored->damagedAt >= 0 && lock.held())
        SaveNotices::report(saveWholeFile(fileName, ClipHistory::serialize(stored->entries), ownerOnly));
}

// A missing file counts as an empty history. One that cannot be opened or is damaged must first be
// copied aside; if that fails, the result is empty and `mayOverwrite` stays false, because
// writeEdits() then no longer calls this.
std::optional<ClipHistory::Loaded> ClipMonitor::readStored()
{
    QFile file(fileName);
    if (!file.exists())
        return ClipHistory::Loaded{};
    if (!file.open(QIODevice::ReadOnly)) {
        mayOverwrite = keepAside(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
        return mayOverwrite ? std::optional(ClipHistory::Loaded{}) : std::nullopt;
    }
    const ClipHistory::Loaded loaded = ClipHistory::parse(file);
    file.close();
    if (loaded.damagedAt >= 0)
        mayOverwrite = keepAside(QStringLiteral("is damaged at byte %1 (intact entries kept: %2)")
                                     .arg(loaded.damagedAt)
                                     .arg(loaded.entries.size()));
    return mayOverwrite ? std::optional(loaded) : std::nullopt;
}

bool ClipMonitor::keepAside(const QString& problem)
{
    const QString copy = asideName(fileName);
    bool kept = QFile::copy(fileName, copy);
    // The copy holds clipboard texts too, so it is removed if it cannot be limited to the owner.
    if (kept && !QFile::setPermissions(copy, ownerOnly)) {
        QFile::remove(copy);
        kept = false;
    }
    if (kept)
        qWarning().noquote() << fileName << problem + QStringLiteral("; the file is kept as") << copy;
    else
        qWarning().noquote() << fileName
                             << problem + QStringLiteral("; no copy of it could be made, so it is not written over");
    return kept;
}

void ClipMonitor::startPolling()
{
    if (isRunning())
        return;
    {
        QMutexLocker lock(&pollMutex);
        // Left set by an earlier stop(); cleared before the start, or the new thread would end
        // after its first loop.
        stopping = false;
    }
    start(QThread::InheritPriority);
}

bool ClipMonitor::stop(int waitMs)
{
    {
        QMutexLocker lock(&pollMutex);
        // `stopping` ends the waits on `pollWake`, the interruption request ends the loop in
        // run(). False is returned when the thread still runs after `waitMs`.
        stopping = true;
        pollWake.wakeAll();
    }
    requestInterruption();
    return wait(QDeadlineTimer(waitMs));
}

bool ClipMonitor::readPending()
{
    QMutexLocker lock(&pollMutex);
    return waitingForAnswer;
}

// The caller holds `pollMutex`, which is released while waiting. A wanted save ends the pause
// early but still returns true, so run() goes on and saves.
bool ClipMonitor::pauseUntil(const QDeadlineTimer& deadline)
{
    while (!stopping && !saveWanted && !deadline.hasExpired())
        pollWake.wait(&pollMutex, deadline);
    return !stopping;
}

std::optional<QString> ClipMonitor::readClipboard()
{
    QMutexLocker lock(&pollMutex);
    // Numbers each request, so a late answer is recognised: if request 7 timed out and runs during
    // request 8, the numbers differ and its text is dropped.
    const quint64 serial = ++readSerial;
    answer.reset();
    QMetaObject::invokeMethod(reader, [this, serial] {
        // Read before `pollMutex` is taken, so a slow clipboard holds up neither stop() nor the
        // poll's timeout.
        const QString text = reader->currentText();
        QMutexLocker answerLock(&pollMutex);
        if (serial != readSerial)
            return; // a poll that gave up; the reader keeps the text for the next
        answer = text;
        pollWake.wakeAll();
    }, Qt::QueuedConnection);
    const QDeadlineTimer deadline(readWaitMs);
    waitingForAnswer = true;
    while (!stopping && !answer && !deadline.hasExpired())
        pollWake.wait(&pollMutex, deadline);
    waitingForAnswer = false;
    // Empty after a timeout too, which run() treats as nothing new.
    return stopping ? std::nullopt : answer;
}

bool ClipMonitor::takeSaveWanted()
{
    QMutexLocker lock(&pollMutex);
    // Read and cleared in one step under the lock; an edit handed over during the save sets it
    // again for the next loop.
    return std::exchange(saveWanted, false);
}

void ClipMonitor::run()
{
    QString lastSeen;
    while (!isInterruptionRequested()) {
        if (takeSaveWanted())
            saveToFile();
        const std::optional<QString> text = readClipboard();
        // Comparing with the last text seen keeps an entry deleted in the window from coming back
        // while its text is still on the clipboard.
        if (text && !text->isEmpty() && *text != lastSeen) {
            lastSeen = *text;
            // Never the text: it may be a password.
            qDebug().noquote() << "ClipMonitor::run() textChanged:" << lastSeen.size() << "characters";
            addText(lastSeen);
        }
        emit polled();
        QMutexLocker lock(&pollMutex);
        if (!pauseUntil(QDeadlineTimer(pollIntervalMs)))
            break;
    }
    // The window's edits handed over since the last loop: saved, not dropped with the poll.
    if (takeSaveWanted())
        saveToFile();
}
