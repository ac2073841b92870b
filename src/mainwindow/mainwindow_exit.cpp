// The client's end: every change not saved yet (settings, groups, the clipboard and location histories) saved
// once more, and what still cannot be saved told in one box before the window goes; or, where no display
// remains, in the log.
#include "mainwindow.h"

#include "clientworkers.h"
#include "mymessagebox.h"
#include "savenotices.h"
#include "unsavedchanges.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QThread>

#include <algorithm>

namespace {

// What a save that got its lock at the end of the wait still takes to write.
constexpr int lastWriteMs = 1000;
// Another client's save takes a few milliseconds: waited for even when the wait is used up.
constexpr int leastLockWaitMs = 200;

// The workers that save stopped first, so that no save of theirs comes after the one told (a save they have under
// way, or were handed, ends before); then every change not saved yet saved once more. Other programs' locks are
// waited for at most saveLockWaitMs in all, as a desktop's logout waits only that long. What the user is to be
// told (UnsavedChanges::saveAll). Not on the GUI thread while a display remains: the poll reads the clipboard there.
QList<SaveResult> saveEverything()
{
    const QDeadlineTimer locks(saveLockWaitMs);
    ClientWorkers::stopClipboardHistory(int(locks.remainingTime()) + lastWriteMs);
    return UnsavedChanges::saveAll(std::max(leastLockWaitMs, int(locks.remainingTime())));
}

bool anyFailed(const QList<SaveResult>& told)
{
    return std::any_of(told.cbegin(), told.cend(), [](const SaveResult& result) { return !result; });
}

} // namespace

bool MainWindow::beginEnd()
{
    if (endSaves != EndSaves::NotYet)
        return false;
    endSaves = EndSaves::Running;
    // A save that ends meanwhile is no longer told by itself: the end tells whatever still fails.
    SaveNotices::stopTelling();
    return true;
}

void MainWindow::saveBeforeEnd()
{
    if (!beginEnd())
        return;
    QList<SaveResult> told;
    // Another program's lock is waited for on a thread of its own; the window's thread keeps drawing.
    QEventLoop waiting;
    QThread* saving = QThread::create([&told] { told = saveEverything(); });
    connect(saving, &QThread::finished, &waiting, &QEventLoop::quit);
    saving->start();
    waiting.exec();
    saving->wait();
    delete saving;
    endSaves = EndSaves::Done;
    if (told.isEmpty())
        return;
    const QString text = UnsavedChanges::notice(told);
    qWarning().noquote() << "Told as the client ends:" << text;
    MyMessageBox::showMyMessageBox(isVisible() ? this : nullptr,
                                   anyFailed(told) ? QStringLiteral("保存失败") : QStringLiteral("提示"), text, 1, 0,
                                   true, -1);
}

void MainWindow::saveBeforeLostDisplayEnds()
{
    if (!beginEnd())
        return;
    const QList<SaveResult> told = saveEverything();
    endSaves = EndSaves::Done;
    if (!told.isEmpty())
        qWarning().noquote() << "Not told, no display remains, as the client ends:" << UnsavedChanges::notice(told);
}
