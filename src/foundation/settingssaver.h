#pragma once
// The saves of settings files that a window makes: at once when a file's lock is free; when another program
// holds it (a client stopped while it saved), a worker thread waits for it instead of the window, and writes what
// the window changes in that file meanwhile with it, in one save. Failures are told over the window
// (SaveNotices), the wait's once it ended. GUI thread.

#include "settingsfile.h"

#include <QObject>
#include <QSet>
#include <QString>

class QWidget;

class SettingsSaver : public QObject {
    Q_OBJECT
public:
    // window: where failures are told, and the owner.
    explicit SettingsSaver(QWidget* window);

    // Saves change with the pending changes of the file at path; only keeps it while a worker waits to save them.
    void save(const QString& path, const SettingsChange& change);
    // Whether a worker waits for the lock of the file at path, or saves it.
    bool waiting(const QString& path) const { return inBackground.contains(path); }

signals:
    // A worker's save ended, told.
    void backgroundSaveEnded();

private:
    void saveInBackground(const QString& path);
    void backgroundSaved(const QString& path, const SaveResult& result);

    QWidget* window;
    QSet<QString> inBackground;
};
