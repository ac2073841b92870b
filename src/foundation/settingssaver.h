#pragma once
// The saves of settings files that the client makes on its window's thread: at once when a file's lock is free;
// when another program holds it (a client stopped while it saved), a worker thread waits for it instead of the
// window, and writes what is changed in that file meanwhile, by any window, with it, in one save. Failures are
// told over the window (SaveNotices), the wait's once it ended. GUI thread.

#include "settingsfile.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class SettingsSaver : public QObject {
    Q_OBJECT
public:
    // window: where failures are told (null: the window in use), and the owner.
    explicit SettingsSaver(QWidget* window);

    // The saver of changes made where no window keeps one of its own (option objects, global hot keys, the
    // account's data): it tells failures over the window in use. Made on first use, owned by the application.
    static SettingsSaver* shared();

    // Saves change with the pending changes of the file at path, and tells the outcome; only keeps it while a
    // worker waits to save them.
    void save(const QString& path, const SettingsChange& change);
    // As save, but the outcome of the save made at once is returned for the caller to tell; nothing to tell (a
    // default result) when a worker saves it.
    SaveResult saveUntold(const QString& path, const SettingsChange& change);
    // Whether a worker of any saver waits for the lock of the file at path, or saves it.
    static bool waiting(const QString& path);

signals:
    // A worker's save ended, told.
    void backgroundSaveEnded();

private:
    void saveInBackground(const QString& path);
    void backgroundSaved(const QString& path, const SaveResult& result);

    QPointer<QWidget> window;
};
