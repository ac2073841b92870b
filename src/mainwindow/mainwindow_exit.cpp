// The client's end: every change not saved yet (settings, groups, the clipboard and location histories) saved
// once more, and what still cannot be saved told in one box before the window goes.
#include "mainwindow.h"

#include "mymessagebox.h"
#include "savenotices.h"
#include "unsavedchanges.h"

#include <QDebug>
#include <QEventLoop>
#include <QThread>

void MainWindow::saveBeforeEnd()
{
    if (endSaves != EndSaves::NotYet)
        return;
    endSaves = EndSaves::Running;
    // A save that ends meanwhile is no longer told by itself: the box below tells whatever still fails.
    SaveNotices::stopTelling();
    QList<SaveResult> failures;
    // Another program's lock is waited for on a thread of its own; the window's thread keeps drawing.
    QEventLoop waiting;
    QThread* saving = QThread::create([&failures] { failures = UnsavedChanges::saveAll(saveLockWaitMs); });
    connect(saving, &QThread::finished, &waiting, &QEventLoop::quit);
    saving->start();
    waiting.exec();
    saving->wait();
    delete saving;
    endSaves = EndSaves::Done;
    if (failures.isEmpty())
        return;
    const QString text = UnsavedChanges::notice(failures);
    qWarning().noquote() << "Told as the client ends:" << text;
    MyMessageBox::showMyMessageBox(isVisible() ? this : nullptr, QStringLiteral("保存失败"), text, 1, 0, true, -1);
}
