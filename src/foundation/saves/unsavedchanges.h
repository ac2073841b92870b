#pragma once
// What the client still has to save when it ends: the changes of settings files whose saves failed (kept by
// changeSettings), and those that other holders keep (the clipboard and location histories), each holder
// registered by an object of this class while it lives. Saved once more before the client ends; what still
// cannot be saved is told in one box, naming each file and its cause, with what the saves did besides. Any thread.

#include "wholefile.h"

#include <QList>
#include <QString>

#include <functional>

class UnsavedChanges {
public:
    // Saves what its holder has not saved yet, waiting for another process's lock of each file at most
    // lockWaitMs: the outcome of each file it tried, none when nothing waited. It tells nothing.
    using Saver = std::function<QList<SaveResult>(int lockWaitMs)>;

    // Registers saver while this lives.
    explicit UnsavedChanges(Saver saver);
    // Waits for a saveAll that runs its saver.
    ~UnsavedChanges();
    UnsavedChanges(const UnsavedChanges&) = delete;
    UnsavedChanges& operator=(const UnsavedChanges&) = delete;

    // Every file with changes not saved yet saved once more, the files on threads of their own so that their
    // waits overlap: what the user is to be told, by path: the failures, and the saves with a notice (a damaged
    // file kept aside). Blocks its caller until all have ended.
    static QList<SaveResult> saveAll(int lockWaitMs);
    // For the user: that the changes of the failed files are lost when the client ends, each file with its cause;
    // then the notice of each save that has one.
    static QString notice(const QList<SaveResult>& told);

private:
    quint64 id;
};
